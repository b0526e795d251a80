// SPDX-License-Identifier: Apache-2.0
// The writers of the exports: CSV quoting, DICOM files that read back as
// the responses, JSON that parses, and targets that cannot be written.
#include "export.h"
#include "entrydetails.h"
#include "responsecodec.h"
#include "process.h"
#include "tempdir.h"
#include "worklistdata.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using worklistexport::Outcome;

namespace {

std::string contents(const std::string& path) { return zwltest::readFile(path); }

// Gives the encoded form that the DICOM and JSON writers take, made by the same codec the program
// uses.
std::string encodedEntry(const zwltest::WorklistEntry& entry) {
    DcmDataset dataset;
    zwltest::fillWorklistItem(entry, dataset);
    return wlscu::encodeResponse(dataset);
}

// Two responses as kept: one plain, one in ISO 8859-1.
struct Responses {
    // The pointers refer to the strings inside encoded, so they are collected only after that
    // vector is complete. Changing its size later, or using a copy of this struct after the
    // original is gone, would leave them dangling.
    Responses() {
        zwltest::WorklistEntry second;
        second.specificCharacterSet = "ISO_IR 100";
        second.patientName = "M\xfcller^J\xfcrgen";
        second.patientId = "PID2";
        encoded = {encodedEntry(zwltest::WorklistEntry{}), encodedEntry(second)};
        for (const std::string& e : encoded) pointers.push_back(&e);
    }
    std::vector<std::string> encoded;
    std::vector<const std::string*> pointers;
};

// Well-formed JSON (RFC 8259), nothing after the value.
class JsonChecker {
public:
    // Keeps a reference, not a copy, so the text must outlive the checker.
    explicit JsonChecker(const std::string& text) : m_text(text) {}
    // Meant for one call per checker, because the position is not reset. Blanks after the value
    // are allowed, but any other remaining character makes the text invalid.
    bool valid() {
        if (!value()) return false;
        blanks();
        return m_at == m_text.size();
    }

private:
    void blanks() {
        while (m_at < m_text.size() && std::string(" \t\r\n").find(m_text[m_at]) != std::string::npos)
            ++m_at;
    }
    // Skips blanks, then moves on only if the next character is c. On a mismatch that character
    // stays unread, so the caller can try something else.
    bool take(char c) {
        blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    // Near the end of the text compare() sees only the characters left, so a cut-off word such as
    // "tru" is unequal and not read past the end.
    bool word(const char* w) {
        const std::string s(w);
        if (m_text.compare(m_at, s.size(), s) != 0) return false;
        m_at += s.size();
        return true;
    }
    bool string() {
        if (!take('"')) return false;
        while (m_at < m_text.size()) {
            // The cast keeps UTF-8 bytes from 0x80 up positive. With a signed char they would be
            // negative and fail the control character test below.
            const unsigned char c = static_cast<unsigned char>(m_text[m_at++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (m_at >= m_text.size()) return false;
                const char e = m_text[m_at++];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i)
                        if (m_at >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_at++])))
                            return false;
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    // Takes a run of digits, signs, points and exponent letters, and fails when there is none. As
    // the last choice in value(), it thereby also rejects characters that start no value at all.
    bool number() {
        const std::size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        while (m_at < m_text.size() && std::string("0123456789.eE+-").find(m_text[m_at]) != std::string::npos)
            ++m_at;
        return m_at > start;
    }
    // Chooses by the first character that is not blank, and calls itself for members and elements,
    // so the recursion goes as deep as the JSON is nested.
    bool value() {
        blanks();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
            // The empty object has to be accepted before the loop, which demands a member on each
            // pass, also after a comma.
            if (take('}')) return true;
            do {
                blanks();
                if (!string() || !take(':') || !value()) return false;
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++m_at;
            if (take(']')) return true;
            do {
                // For [{"a": 1},] the comma starts a second pass, value() meets the closing
                // bracket, number() takes nothing, and the array is rejected.
                if (!value()) return false;
            } while (take(','));
            return take(']');
        }
        if (c == '"') return string();
        if (c == 't') return word("true");
        if (c == 'f') return word("false");
        if (c == 'n') return word("null");
        return number();
    }
    const std::string& m_text;
    // The next unread character. It moves only forward and never beyond the size of the text.
    std::size_t m_at = 0;
};

}  // namespace

// A comma, a double quote or a line break causes quoting, and quotes inside are doubled. Outer
// blanks, UTF-8 letters and a leading equals sign do not.
TEST(ExportCsv, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"", ""},
        {"Doe, John", "\"Doe, John\""},
        {"plain", "plain"},
        {" blanks kept ", " blanks kept "},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"M\xc3\xbcller", "M\xc3\xbcller"},
        {"=1+2", "=1+2"},
    };
    for (const auto& c : cases) EXPECT_EQ(worklistexport::csvField(c.field), c.written) << c.field;
    // Every row ends in CRLF, the last one too, and a row of two empty fields is still written as
    // a lone comma.
    EXPECT_EQ(worklistexport::csvText({{"Name", "ID"}, {"Doe, John", "1"}, {"", ""}}),
              "Name,ID\r\n\"Doe, John\",1\r\n,\r\n");
}

// The byte-order mark in the expected text is a literal of its own, because the A after \xBF is a
// hexadecimal digit and would otherwise be read as part of the escape.
TEST(ExportCsv, WritesTheFileAndCountsTheRows) {
    zwltest::TempDir dir;
    const std::string path = dir.file("worklist.csv");
    const Outcome outcome = worklistexport::writeCsv(path, {{"A", "B"}, {"1", "2"}, {"3", "4"}});
    EXPECT_TRUE(outcome.ok) << outcome.error;
    // Three rows went in, but the first holds the column names and is not counted.
    EXPECT_EQ(outcome.written, 2u);
    // UTF-8 with its byte-order mark, so that a spreadsheet opened by a
    // double click reads the names right.
    EXPECT_EQ(contents(path), "\xEF\xBB\xBF" "A,B\r\n1,2\r\n3,4\r\n");
}

// Columns marked as identifiers stay text in a spreadsheet where it would
// read a number or a date: leading zeros, long IDs, dates and times.
TEST(ExportCsv, KeepsIdentifiersAsText) {
    // Values such as 00123 are expected as a formula yielding text, ="00123". Values with letters,
    // like PID1, and empty ones are written as usual, and "Doe, 1" gets only the ordinary quoting
    // for its comma.
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"00123", "=\"00123\""},
        {"123456789012345", "=\"123456789012345\""},
        {"20260101", "=\"20260101\""},
        {"080000.5", "=\"080000.5\""},
        {"1-2", "=\"1-2\""},
        {"PID1", "PID1"},
        {"", ""},
        {"E", "E"},
        {"Doe, 1", "\"Doe, 1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(worklistexport::csvCell(c.value, true), c.written);
        // An unmarked cell gets the plain CSV form, so 00123 stays bare there.
        EXPECT_EQ(worklistexport::csvCell(c.value, false), worklistexport::csvField(c.value));
    }
    // Only in the marked columns, and never in the first row, which names
    // the columns.
    EXPECT_EQ(worklistexport::csvText({{"1", "2"}, {"007", "007"}}, {false, true}),
              "1,2\r\n007,=\"007\"\r\n");
}

// Each file reads back as its response, with a meta header in explicit VR
// little endian, named in order.
TEST(ExportDicom, FilesReadBackAsTheResponses) {
    Responses responses;
    zwltest::TempDir dir;
    std::vector<std::size_t> steps;
    // The callback receives the number of files done so far and the total, and returns whether to
    // go on. For two responses it has to be called with 1 and then 2.
    const Outcome outcome = worklistexport::writeDicomFiles(
        dir.path(), responses.pointers, [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 2u);
            steps.push_back(done);
            return true;
        });
    // The loop below loads the files, so there is no point in going on if they were not written.
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.written, 2u);
    EXPECT_EQ(steps, (std::vector<std::size_t>{1, 2}));
    for (std::size_t i = 0; i < 2; ++i) {
        // The index counts from 0 and the file name from 1, padded to four digits.
        const std::string name = worklistexport::responseFileName(i);
        EXPECT_EQ(name, i == 0 ? "rsp0001.dcm" : "rsp0002.dcm");
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(dir.file(name).c_str()).good()) << name;
        OFString syntax;
        file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
        EXPECT_EQ(syntax, UID_LittleEndianExplicitTransferSyntax);
        // Encoding the loaded dataset again must give the kept bytes, which shows that writing and
        // loading the file lost or changed nothing.
        EXPECT_EQ(wlscu::encodeResponse(*file.getDataset()), responses.encoded[i]) << name;
    }
}

TEST(ExportDicom, StopsWhenTheProgressSaysSo) {
    Responses responses;
    zwltest::TempDir dir;
    // The callback first runs after a file has been written, so refusing at once still leaves one
    // file and prevents the second.
    const Outcome outcome = worklistexport::writeDicomFiles(
        dir.path(), responses.pointers, [](std::size_t, std::size_t) { return false; });
    // Cancelling is not an error: ok stays true, and cancelled alone tells that the export is
    // incomplete.
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.written, 1u);
    EXPECT_FALSE(std::ifstream(dir.file("rsp0002.dcm")).good());
}

// One array of DICOM JSON objects, in UTF-8 whatever the set received.
TEST(ExportJson, IsValidJsonInUtf8) {
    Responses responses;
    zwltest::TempDir dir;
    const std::string path = dir.file("worklist.json");
    const Outcome outcome = worklistexport::writeJson(path, responses.pointers);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.written, 2u);
    const std::string json = contents(path);
    EXPECT_TRUE(JsonChecker(json).valid()) << json;
    EXPECT_EQ(json.front(), '[');
    // Tags appear as eight hexadecimal digits. ISO_IR 192 is DICOM's name for UTF-8, and the name
    // received in ISO 8859-1 has to appear with UTF-8 bytes. The blank after "vr": belongs to the
    // writer's layout, so a change of layout would break these searches.
    for (const char* part : {"\"00100020\"", "\"PID1\"", "\"PID2\"", "\"vr\": \"PN\"",
                             "\"Alphabetic\": \"M\xc3\xbcller^J\xc3\xbcrgen\"", "\"ISO_IR 192\"",
                             "\"00400100\"", "\"vr\": \"SQ\""})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    // These two lines test the checker itself, since one that accepted everything would make the
    // check above meaningless.
    EXPECT_TRUE(JsonChecker(std::string("[]")).valid());
    EXPECT_FALSE(JsonChecker(std::string("[{\"a\": 1},]")).valid());
}

namespace {

// The defaults describe a path at which nothing was found.
struct FileState {
    bool exists = false;
    bool link = false;
    unsigned mode = 0;
};

FileState stateOf(const std::string& path) {
    struct stat st;
    // lstat() reports on a link itself, where stat() would report on the file it points to and
    // hide the link. Any failure counts as not existing.
    if (lstat(path.c_str(), &st) != 0) return {};
    // The mask drops the file type bits, so the mode can be compared directly with a value such as
    // 0600.
    return {true, S_ISLNK(st.st_mode), static_cast<unsigned>(st.st_mode & 07777)};
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // A directory is iterated in no particular order, so the names are sorted to compare equal to
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A link planted at the target's name is never written through: without
// the operator's agreement the export fails and leaves it; with it, the
// link is replaced by a new private file. The file it pointed to keeps
// its content either way, and no half-written file is left.
TEST(Export, PlantedLinksAreNeverFollowed) {
    Responses responses;
    zwltest::TempDir dir;
    // The victim lies outside the export folder, so listings of that folder show only what was
    // planted or exported there.
    const std::string victim = dir.file("victim");
    zwltest::writeFile(victim, "keep me");
    ::chmod(victim.c_str(), 0644);
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    // Each case pairs a writer with the path at which it would create its first file. For DICOM
    // the writer is given the folder, and the target is the name of the first response's file.
    const struct {
        const char* name;
        std::string target;
        std::function<Outcome(bool replace)> write;
    } cases[] = {
        {"csv", folder + "/w.csv",
         [&](bool replace) {
             return worklistexport::writeCsv(folder + "/w.csv", {{"A"}, {"1"}}, {}, replace);
         }},
        {"json", folder + "/w.json",
         [&](bool replace) {
             return worklistexport::writeJson(folder + "/w.json", responses.pointers,
                                              worklistexport::Progress(), replace);
         }},
        {"dicom", folder + "/rsp0001.dcm",
         [&](bool replace) {
             return worklistexport::writeDicomFiles(folder, responses.pointers,
                                                    worklistexport::Progress(), replace);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the link the case would prove nothing, so a failure to create it ends the test.
        ASSERT_EQ(::symlink(victim.c_str(), c.target.c_str()), 0);
        const Outcome refused = c.write(false);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(stateOf(c.target).link);
        // The same call, now with the operator's agreement, meets the link that the refusal left
        // in place.
        const Outcome replaced = c.write(true);
        EXPECT_TRUE(replaced.ok) << replaced.error;
        const FileState state = stateOf(c.target);
        EXPECT_TRUE(state.exists);
        EXPECT_FALSE(state.link);
        EXPECT_EQ(state.mode, 0600u);
        EXPECT_EQ(contents(victim), "keep me");
        // Only names starting with a dot count as leftovers, since the folder also holds the
        // finished files of the earlier cases.
        for (const std::string& name : namesIn(folder)) EXPECT_NE(name[0], '.') << name;
    }
    // The DICOM case wrote two files. The second had no link in its way and must be just as
    // private.
    EXPECT_EQ(stateOf(folder + "/rsp0002.dcm").mode, 0600u);
    // By now w.csv is an ordinary file from the first case. Without agreement it is refused too,
    // so the rule is not limited to links.
    EXPECT_EQ(worklistexport::writeCsv(folder + "/w.csv", {{"A"}}).error,
              "Cannot write " + folder + "/w.csv: a file of that name exists already");
}

// A folder that holds an earlier export is refused unless the operator
// agreed; then it holds this export alone: the earlier files are replaced
// or removed (a link among them removed, not followed), other files stay.
TEST(ExportDicom, AnEarlierExportIsRefusedOrReplacedWhole) {
    Responses responses;
    zwltest::TempDir dir;
    const std::string victim = dir.file("victim");
    zwltest::writeFile(victim, "keep me");
    const std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    // With the link added below, the folder holds four response files for an export of two: the
    // first two names are to be replaced, the last two removed, and notes.txt is not part of an
    // export.
    for (const char* name : {"rsp0001.dcm", "rsp0003.dcm", "rsp0004.dcm", "notes.txt"})
        zwltest::writeFile(folder + "/" + name, "earlier");
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/rsp0002.dcm").c_str()), 0);
    EXPECT_EQ(worklistexport::responseFilesIn(folder),
              (std::vector<std::string>{"rsp0001.dcm", "rsp0002.dcm", "rsp0003.dcm",
                                        "rsp0004.dcm"}));
    const std::vector<std::string> before = namesIn(folder);

    // Replacing is off by default. The refusal names the first file and counts all four, the link
    // included.
    const Outcome refused = worklistexport::writeDicomFiles(folder, responses.pointers);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Cannot write " + folder +
                                 "/rsp0001.dcm: the folder holds 4 files of an earlier export");
    // The refusal must come before anything is touched, so both the names and the old content are
    // compared.
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_EQ(contents(folder + "/rsp0001.dcm"), "earlier");

    const Outcome replaced = worklistexport::writeDicomFiles(
        folder, responses.pointers, worklistexport::Progress(), true);
    ASSERT_TRUE(replaced.ok) << replaced.error;
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"notes.txt", "rsp0001.dcm", "rsp0002.dcm"}));
    // The second name was a link before, so it must now be a regular private file that loads as
    // DICOM.
    for (const char* name : {"rsp0001.dcm", "rsp0002.dcm"}) {
        const FileState state = stateOf(folder + "/" + name);
        EXPECT_FALSE(state.link) << name;
        EXPECT_EQ(state.mode, 0600u) << name;
        DcmFileFormat file;
        EXPECT_TRUE(file.loadFile((folder + "/" + name).c_str()).good()) << name;
    }
    EXPECT_EQ(contents(victim), "keep me");
    EXPECT_EQ(contents(folder + "/notes.txt"), "earlier");
}

// The folder "missing" is never created, so all three writers fail on opening their file and
// report the system's reason with the path.
TEST(Export, UnwritableTargetsSayWhy) {
    Responses responses;
    zwltest::TempDir dir;
    const std::string missing = dir.file("missing");
    const std::string csvPath = missing + "/worklist.csv";
    const std::string jsonPath = missing + "/worklist.json";
    const std::string dicomPath = missing + "/rsp0001.dcm";
    const Outcome csv = worklistexport::writeCsv(csvPath, {{"A"}});
    const Outcome json = worklistexport::writeJson(jsonPath, responses.pointers);
    const Outcome dicom = worklistexport::writeDicomFiles(missing, responses.pointers);
    const std::string none;
    // An empty string stands for a response without an identifier. The folder exists here, so the
    // failure comes from the response alone.
    const Outcome noIdentifier = worklistexport::writeDicomFiles(dir.path(), {&none});
    const struct {
        // Refers to the outcomes above, which live until the end of the test.
        const Outcome& outcome;
        std::string error;
    } cases[] = {
        {csv, "Cannot write " + csvPath + ": No such file or directory"},
        {json, "Cannot write " + jsonPath + ": No such file or directory"},
        {dicom, "Cannot write " + dicomPath + ": No such file or directory"},
        {noIdentifier, "Cannot write " + dir.file("rsp0001.dcm") + ": the response had no identifier"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.outcome.ok);
        EXPECT_EQ(c.outcome.error, c.error);
        // A failed export must not claim any rows or responses as written.
        EXPECT_EQ(c.outcome.written, 0u);
    }
}
