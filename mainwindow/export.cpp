// SPDX-License-Identifier: Apache-2.0
#include "export.h"

#include "responsecodec.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcjson.h"

#include "dcmtk/dcmdata/dcostrmf.h"
#include "dcmtk/dcmdata/dcwcache.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace worklistexport {

namespace {

Outcome failure(const std::string& path, const std::string& why) {
    Outcome outcome;
    outcome.ok = false;
    outcome.error = "Cannot write " + path + ": " + why;
    return outcome;
}

std::string errnoText(const char* fallback) { return errno != 0 ? std::strerror(errno) : fallback; }

// Writes the whole file to the descriptor and closes it; the reason if
// that failed.
using FileWriter = std::function<std::string(int fd)>;

// A file at path, never written through whatever is there: the content
// goes into a new private file (0600, made with O_EXCL, so never through a
// link) beside the target and is moved into place only when whole. An
// existing target (a link included) is replaced only when the operator
// agreed to it; else the export fails and leaves it alone.
Outcome placeFile(const std::string& path, bool replace, const FileWriter& write) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = directory + "/." + name + ".XXXXXX";
    errno = 0;
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return failure(path, errnoText("cannot create"));
    const std::string why = write(fd);
    if (!why.empty()) {
        unlink(temporary.c_str());
        return failure(path, why);
    }
    errno = 0;
    int moved = replace ? rename(temporary.c_str(), path.c_str())
                        : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(),
                                    RENAME_NOREPLACE);
    if (moved != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace move: a new link fails just
        // as well when the name is taken.
        moved = link(temporary.c_str(), path.c_str());
        if (moved == 0) unlink(temporary.c_str());
    }
    if (moved != 0) {
        const std::string reason = errno == EEXIST ? std::string("a file of that name exists already")
                                                   : errnoText("cannot move into place");
        unlink(temporary.c_str());
        return failure(path, reason);
    }
    return Outcome();
}

std::string writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    errno = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = errnoText("write failed");
            close(fd);
            return why;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) return errnoText("write failed");
    return std::string();
}

// The whole text into the file, or why not.
Outcome writeFile(const std::string& path, const std::string& text, bool replace) {
    return placeFile(path, replace, [&text](int fd) { return writeAll(fd, text); });
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

// A response back as a dataset, or why not.
std::unique_ptr<DcmDataset> readBack(const std::string* encoded, std::string& why) {
    if (encoded == nullptr || encoded->empty()) {
        why = "the response had no identifier";
        return nullptr;
    }
    std::unique_ptr<DcmDataset> dataset = wlscu::decodeResponse(*encoded);
    if (!dataset) why = "the kept response could not be read back";
    return dataset;
}

}  // namespace

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    field += '"';
    return field;
}

namespace {

// Texts a spreadsheet would read as a number or a date (and so lose a
// leading zero or turn an ID into 1.2E+10): made up of digits and the
// characters of numbers, dates and times only.
bool readsAsNumber(const std::string& text) {
    return !text.empty() &&
           text.find_first_not_of("0123456789.,+-/: eE") == std::string::npos &&
           text.find_first_of("0123456789") != std::string::npos;
}

}  // namespace

std::string csvCell(const std::string& text, bool keepAsText) {
    // ="00123" is read as the text 00123 by the common spreadsheets.
    if (keepAsText && readsAsNumber(text)) return "=\"" + text + "\"";
    return csvField(text);
}

std::string csvText(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<bool>& keepAsText) {
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ',';
            // The first row names the columns.
            const bool asText = r > 0 && i < keepAsText.size() && keepAsText[i];
            text += csvCell(row[i], asText);
        }
        text += "\r\n";
    }
    return text;
}

Outcome writeCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                 const std::vector<bool>& keepAsText, bool replace) {
    Outcome outcome = writeFile(path, kUtf8ByteOrderMark + csvText(rows, keepAsText), replace);
    if (outcome.ok) outcome.written = rows.empty() ? 0 : rows.size() - 1;
    return outcome;
}

std::string responseFileName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "rsp%04zu.dcm", index + 1);
    return name;
}

std::vector<std::string> responseFilesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() >= 11 && name.compare(0, 3, "rsp") == 0 &&
            name.compare(name.size() - 4, 4, ".dcm") == 0 &&
            name.find_first_not_of("0123456789", 3) == name.size() - 4)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// A dataset as a DICOM file on the descriptor, closed after.
std::string writeDicom(int fd, DcmFileFormat& file) {
    errno = 0;
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const std::string why = errnoText("cannot open");
        close(fd);
        return why;
    }
    OFCondition cond;
    {
        // The stream owns the file from here on and closes it.
        DcmOutputFileStream out(stream);
        file.transferInit();
        DcmWriteCache cache;
        cond = file.write(out, EXS_LittleEndianExplicit, EET_UndefinedLength, &cache,
                          EGL_recalcGL, EPD_noChange, 0, 0, 0, EWM_createNewMeta);
        file.transferEnd();
        out.flush();
        if (cond.good() && (fflush(stream) != 0 || fsync(fileno(stream)) != 0))
            return errnoText("write failed");
    }
    return cond.good() ? std::string() : std::string(cond.text());
}

}  // namespace

Outcome writeDicomFiles(const std::string& directory,
                        const std::vector<const std::string*>& encodedResponses,
                        const Progress& progress, bool replace) {
    const std::vector<std::string> earlier = responseFilesIn(directory);
    if (!earlier.empty() && !replace)
        return failure(joinPath(directory, earlier.front()),
                       "the folder holds " + std::to_string(earlier.size()) +
                           " files of an earlier export");
    Outcome outcome;
    // The earlier export goes whole: none of its files may look like part
    // of this one, also when this one stops early.
    const auto removeEarlier = [&] {
        for (const std::string& name : earlier) {
            const std::string digits = name.substr(3, name.size() - 7);
            const std::size_t number = digits.size() <= 9 ? std::stoul(digits) : 0;
            const bool replaced = number >= 1 && number <= outcome.written &&
                                  name == responseFileName(number - 1);
            if (!replaced) unlink(joinPath(directory, name).c_str());
        }
    };
    const std::size_t total = encodedResponses.size();
    for (std::size_t i = 0; i < total; ++i) {
        const std::string path = joinPath(directory, responseFileName(i));
        std::string why;
        std::unique_ptr<DcmDataset> dataset = readBack(encodedResponses[i], why);
        if (!dataset) {
            removeEarlier();
            Outcome failed = failure(path, why);
            failed.written = outcome.written;
            return failed;
        }
        DcmFileFormat file(dataset.get());
        Outcome placed = placeFile(path, replace,
                                   [&file](int fd) { return writeDicom(fd, file); });
        if (!placed.ok) {
            removeEarlier();
            placed.written = outcome.written;
            return placed;
        }
        ++outcome.written;
        if (progress && !progress(i + 1, total) && i + 1 < total) {
            outcome.cancelled = true;
            break;
        }
    }
    removeEarlier();
    return outcome;
}

Outcome writeJson(const std::string& path,
                  const std::vector<const std::string*>& encodedResponses,
                  const Progress& progress, bool replace) {
    std::ostringstream text;
    text << "[";
    const std::size_t total = encodedResponses.size();
    for (std::size_t i = 0; i < total; ++i) {
        std::string why;
        std::unique_ptr<DcmDataset> dataset = readBack(encodedResponses[i], why);
        if (!dataset) return failure(path, "entry " + std::to_string(i + 1) + ": " + why);
        // DICOM JSON is UTF-8 whatever the provider's character set.
        const OFCondition decoded = dataset->convertToUTF8();
        if (decoded.bad())
            return failure(path, "entry " + std::to_string(i + 1) +
                                     ": its values cannot be decoded to UTF-8 (" +
                                     decoded.text() + ")");
        // The toolkit writes the attributes of a dataset, not the object
        // around them.
        text << (i == 0 ? "\n{\n" : ",\n{\n");
        DcmJsonFormatPretty format(OFFalse);
        const OFCondition cond = dataset->writeJson(text, format);
        if (cond.bad())
            return failure(path, "entry " + std::to_string(i + 1) + ": " + cond.text());
        text << "}";
        if (progress && !progress(i + 1, total) && i + 1 < total) {
            Outcome stopped;  // nothing written: the file holds all entries or none
            stopped.cancelled = true;
            return stopped;
        }
    }
    text << "\n]\n";
    Outcome outcome = writeFile(path, text.str(), replace);
    if (outcome.ok) outcome.written = total;
    return outcome;
}

}  // namespace worklistexport
