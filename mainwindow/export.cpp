// SPDX-License-Identifier: Apache-2.0
#include "export.h"

#include "responsecodec.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcjson.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// The whole text into the file, or why not.
Outcome writeFile(const std::string& path, const std::string& text) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return failure(path, errno != 0 ? std::strerror(errno) : "cannot open");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return failure(path, errno != 0 ? std::strerror(errno) : "write failed");
    return Outcome();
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

std::string csvText(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ',';
            text += csvField(row[i]);
        }
        text += "\r\n";
    }
    return text;
}

Outcome writeCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    Outcome outcome = writeFile(path, csvText(rows));
    if (outcome.ok) outcome.written = rows.empty() ? 0 : rows.size() - 1;
    return outcome;
}

std::string responseFileName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "rsp%04zu.dcm", index + 1);
    return name;
}

Outcome writeDicomFiles(const std::string& directory,
                        const std::vector<const std::string*>& encodedResponses,
                        const Progress& progress) {
    Outcome outcome;
    const std::size_t total = encodedResponses.size();
    for (std::size_t i = 0; i < total; ++i) {
        const std::string path = joinPath(directory, responseFileName(i));
        std::string why;
        std::unique_ptr<DcmDataset> dataset = readBack(encodedResponses[i], why);
        if (!dataset) return failure(path, why);
        DcmFileFormat file(dataset.get());
        const OFCondition cond = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
        if (cond.bad()) {
            Outcome failed = failure(path, cond.text());
            failed.written = outcome.written;
            return failed;
        }
        ++outcome.written;
        if (progress && !progress(i + 1, total) && i + 1 < total) {
            outcome.cancelled = true;
            return outcome;
        }
    }
    return outcome;
}

Outcome writeJson(const std::string& path,
                  const std::vector<const std::string*>& encodedResponses,
                  const Progress& progress) {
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
    Outcome outcome = writeFile(path, text.str());
    if (outcome.ok) outcome.written = total;
    return outcome;
}

}  // namespace worklistexport
