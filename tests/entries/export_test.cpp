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

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using worklistexport::Outcome;

namespace {

std::string contents(const std::string& path) { return zwltest::readFile(path); }

std::string encodedEntry(const zwltest::WorklistEntry& entry) {
    DcmDataset dataset;
    zwltest::fillWorklistItem(entry, dataset);
    return wlscu::encodeResponse(dataset);
}

// Two responses as kept: one plain, one in ISO 8859-1.
struct Responses {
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
    explicit JsonChecker(const std::string& text) : m_text(text) {}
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
    bool take(char c) {
        blanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool word(const char* w) {
        const std::string s(w);
        if (m_text.compare(m_at, s.size(), s) != 0) return false;
        m_at += s.size();
        return true;
    }
    bool string() {
        if (!take('"')) return false;
        while (m_at < m_text.size()) {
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
        return false;
    }
    bool number() {
        const std::size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        while (m_at < m_text.size() && std::string("0123456789.eE+-").find(m_text[m_at]) != std::string::npos)
            ++m_at;
        return m_at > start;
    }
    bool value() {
        blanks();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        if (c == '{') {
            ++m_at;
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
    std::size_t m_at = 0;
};

}  // namespace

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
    EXPECT_EQ(worklistexport::csvText({{"Name", "ID"}, {"Doe, John", "1"}, {"", ""}}),
              "Name,ID\r\n\"Doe, John\",1\r\n,\r\n");
}

TEST(ExportCsv, WritesTheFileAndCountsTheRows) {
    zwltest::TempDir dir;
    const std::string path = dir.file("worklist.csv");
    const Outcome outcome = worklistexport::writeCsv(path, {{"A", "B"}, {"1", "2"}, {"3", "4"}});
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.written, 2u);
    EXPECT_EQ(contents(path), "A,B\r\n1,2\r\n3,4\r\n");
}

// Each file reads back as its response, with a meta header in explicit VR
// little endian, named in order.
TEST(ExportDicom, FilesReadBackAsTheResponses) {
    Responses responses;
    zwltest::TempDir dir;
    std::vector<std::size_t> steps;
    const Outcome outcome = worklistexport::writeDicomFiles(
        dir.path(), responses.pointers, [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 2u);
            steps.push_back(done);
            return true;
        });
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.written, 2u);
    EXPECT_EQ(steps, (std::vector<std::size_t>{1, 2}));
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string name = worklistexport::responseFileName(i);
        EXPECT_EQ(name, i == 0 ? "rsp0001.dcm" : "rsp0002.dcm");
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(dir.file(name).c_str()).good()) << name;
        OFString syntax;
        file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
        EXPECT_EQ(syntax, UID_LittleEndianExplicitTransferSyntax);
        EXPECT_EQ(wlscu::encodeResponse(*file.getDataset()), responses.encoded[i]) << name;
    }
}

TEST(ExportDicom, StopsWhenTheProgressSaysSo) {
    Responses responses;
    zwltest::TempDir dir;
    const Outcome outcome = worklistexport::writeDicomFiles(
        dir.path(), responses.pointers, [](std::size_t, std::size_t) { return false; });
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
    for (const char* part : {"\"00100020\"", "\"PID1\"", "\"PID2\"", "\"vr\": \"PN\"",
                             "\"Alphabetic\": \"M\xc3\xbcller^J\xc3\xbcrgen\"", "\"ISO_IR 192\"",
                             "\"00400100\"", "\"vr\": \"SQ\""})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    EXPECT_TRUE(JsonChecker(std::string("[]")).valid());
    EXPECT_FALSE(JsonChecker(std::string("[{\"a\": 1},]")).valid());
}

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
    const Outcome noIdentifier = worklistexport::writeDicomFiles(dir.path(), {&none});
    const struct {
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
        EXPECT_EQ(c.outcome.written, 0u);
    }
}
