// SPDX-License-Identifier: Apache-2.0
// Verify and Query against Orthanc serving worklist files through its
// ModalityWorklists plugin, on a free port of 127.0.0.1.
#include "capture.h"
#include "certificates.h"
#include "exchange.h"
#include "charset.h"
#include "process.h"
#include "queryidentifier.h"
#include "tempdir.h"
#include "worklistdata.h"
#include "wlscu.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace zwltest;
using zwltest::Certificates;

namespace {

class OrthancWorklists {
public:
    OrthancWorklists() {
        std::filesystem::create_directory(worklistDirectory());
    }

    std::string worklistDirectory() const { return m_dir.file("worklists"); }

    // Orthanc 1.10.1 matches every key of the identifier against the file,
    // the Query/Retrieve Level included, and the program's query carries
    // "STUDY" there: a file without it is never returned to this program.
    void add(const WorklistEntry& entry) {
        DcmFileFormat file;
        fillWorklistItem(entry, *file.getDataset());
        file.getDataset()->putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
        const std::string path = worklistDirectory() + "/entry" + std::to_string(++m_files) + ".wl";
        ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }

    // Only the DICOM server, no HTTP, nothing but the worklist plugin, and
    // this program as the one modality it knows; settings (JSON members,
    // each ending with a comma) added as given. Orthanc cannot bind port 0
    // and name the port it got.
    bool start(const std::string& settings = "") {
        m_port = startOnFreePort([this, &settings](int port) { return startOn(port, settings); });
        return m_port != 0;
    }

    int port() const { return m_port; }
    std::string log() const { return readFile(m_dir.file("orthanc.log")); }

private:
    bool startOn(int port, const std::string& settings) {
        writeFile(m_dir.file("orthanc.json"),
                  "{\n"
                  "  \"Name\": \"zwltest\",\n"
                  "  \"StorageDirectory\": \"" + m_dir.file("db") + "\",\n"
                  "  \"IndexDirectory\": \"" + m_dir.file("db") + "\",\n"
                  "  \"HttpServerEnabled\": false,\n"
                  "  \"DicomServerEnabled\": true,\n"
                  "  \"DicomAet\": \"ORTHANC\",\n"
                  "  \"DicomPort\": " + std::to_string(port) + ",\n"
                  "  \"DicomCheckCalledAet\": true,\n" +
                  settings +
                  "  \"DicomModalities\": {\"scu\": [\"DUZAZURORU\", \"127.0.0.1\", 104]},\n"
                  "  \"Plugins\": [\"" ZWL_ORTHANC_WORKLISTS_PLUGIN "\"],\n"
                  "  \"Worklists\": {\"Enable\": true, \"Database\": \"" + worklistDirectory() + "\"}\n"
                  "}\n");
        m_process = std::make_unique<Process>(
            std::vector<std::string>{ZWL_ORTHANC, "--verbose", m_dir.file("orthanc.json")}, m_dir.file("orthanc.log"));
        return m_process->waitForListening(port, 60000);
    }

    TempDir m_dir;
    int m_port = 0;
    int m_files = 0;
    std::unique_ptr<Process> m_process;
};

OFCondition queryCt(int port) {
    // The identifier of the program's own Query command.
    const auto identifier = worklistQueryIdentifier(scheduledStepQuerySequence("CT", ""));
    return WLSCU::query(identifier.get(), "DUZAZURORU", "ORTHANC", "127.0.0.1", port);
}

}  // namespace

TEST(Orthanc, VerifySucceeds) {
    OrthancWorklists orthanc;
    ASSERT_TRUE(orthanc.start()) << orthanc.log();
    StreamCapture cap;
    const OFCondition cond = WLSCU::verify("DUZAZURORU", "ORTHANC", "127.0.0.1", orthanc.port());
    EXPECT_TRUE(cond.good()) << cond.text() << orthanc.log();
    EXPECT_EQ(cap.out(), "INFO: Received Echo Response (Success)\n");
}

TEST(Orthanc, QueryReturnsTheRecordsItHoldsInTheirCharacterSet) {
    OrthancWorklists orthanc;
    WorklistEntry plain;
    plain.steps[0].stationAETitle = "CT01\\CT02";
    WorklistEntry latin1;
    latin1.specificCharacterSet = "ISO_IR 100";
    latin1.patientName = "M\xfcller^J\xfcrgen";
    latin1.patientId = "PID2";
    latin1.accessionNumber = "ACC2";
    latin1.studyInstanceUid = "1.2.3.4.5.2";
    latin1.requestedProcedureId = "RP2";
    latin1.requestedProcedureDescription = "Gef\xe4\xdf";
    latin1.steps[0].id = "SPS2";
    latin1.steps[0].startTime = "093000";
    WorklistEntry mr;
    mr.patientId = "PID3";
    mr.steps[0].modality = "MR";
    mr.steps[0].id = "SPS3";
    for (const WorklistEntry& e : {plain, latin1, mr}) orthanc.add(e);
    ASSERT_TRUE(orthanc.start()) << orthanc.log();

    StreamCapture cap;
    const OFCondition cond = queryCt(orthanc.port());
    ASSERT_TRUE(cond.good()) << cond.text() << orthanc.log();
    ASSERT_EQ(WLSCU::queryResults.size(), 2u) << orthanc.log();
    OFVector<WLSCU::rpResults> records = WLSCU::queryResults;
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.PatientID < b.PatientID;
    });

    const WorklistEntry* expected[] = {&plain, &latin1};
    for (size_t i = 0; i < 2; ++i) {
        const WorklistEntry& e = *expected[i];
        const WLSCU::rpResults& r = records[i];
        SCOPED_TRACE(e.patientId);
        // Orthanc may answer in another character set than the file's;
        // what counts is the text the operator gets to read.
        DisplayDecoder decode(r.SpecificCharacterSet);
        auto text = [&](const OFString& value) { return decode(value, kPersonNameDelimiters); };
        auto latin = [](const std::string& bytes) { return wxString(bytes.c_str(), wxConvISO8859_1); };
        EXPECT_EQ(text(r.PatientName), latin(e.patientName)) << r.SpecificCharacterSet;
        // The non-ASCII name arrives with a declared character set.
        if (!e.specificCharacterSet.empty()) {
            EXPECT_FALSE(r.SpecificCharacterSet.empty());
        }
        EXPECT_EQ(text(r.RequestedProcedureDescription), latin(e.requestedProcedureDescription));
        EXPECT_EQ(r.PatientID, e.patientId.c_str());
        EXPECT_EQ(r.AccessionNumber, e.accessionNumber.c_str());
        EXPECT_EQ(r.StudyInstanceUID, e.studyInstanceUid.c_str());
        EXPECT_EQ(r.RequestedProcedureID, e.requestedProcedureId.c_str());
        const ScheduledStep& s = e.steps[0];
        EXPECT_EQ(r.sps.Modality, s.modality.c_str());
        EXPECT_EQ(r.sps.ScheduledStationAETitle, s.stationAETitle.c_str());
        EXPECT_EQ(r.sps.ScheduledProcedureStepStartDate, s.startDate.c_str());
        EXPECT_EQ(r.sps.ScheduledProcedureStepStartTime, s.startTime.c_str());
        EXPECT_EQ(r.sps.ScheduledProcedureStepDescription, s.description.c_str());
        EXPECT_EQ(r.sps.ScheduledProcedureStepID, s.id.c_str());
    }
}

// Orthanc's own DICOM TLS, which checks its clients' certificates: Verify
// and Query work with the station's certificate, and without one Orthanc
// refuses the station.
TEST(Orthanc, VerifyAndQueryOverTlsWithNodeAuthentication) {
    Certificates certificates;
    ASSERT_TRUE(certificates.ok()) << certificates.error();
    const Certificates::Pair server = certificates.make("orthanc");
    const Certificates::Pair station = certificates.make("station");
    OrthancWorklists orthanc;
    orthanc.add(WorklistEntry());
    ASSERT_TRUE(orthanc.start("  \"DicomTlsEnabled\": true,\n"
                              "  \"DicomTlsCertificate\": \"" + server.certificate + "\",\n"
                              "  \"DicomTlsPrivateKey\": \"" + server.privateKey + "\",\n"
                              "  \"DicomTlsTrustedCertificates\": \"" +
                              certificates.authority() + "\",\n"
                              "  \"DicomTlsRemoteCertificateRequired\": true,\n"))
        << orthanc.log();

    wlscu::AssociationParameters parameters =
        wlscu::parametersFor("DUZAZURORU", "ORTHANC", "127.0.0.1", orthanc.port(), "",
                             wlscu::Limits{});
    parameters.security.enabled = true;
    parameters.security.trustedCertificates = certificates.authority();
    parameters.security.peerName = "the WL SCP";
    parameters.security.certificate = station.certificate;
    parameters.security.privateKey = station.privateKey;
    StreamCapture cap;
    OFCondition cond = wlscu::verify(parameters);
    EXPECT_TRUE(cond.good()) << cond.text() << orthanc.log();
    const auto identifier = worklistQueryIdentifier(scheduledStepQuerySequence("CT", ""));
    cond = wlscu::query(identifier.get(), parameters);
    EXPECT_TRUE(cond.good()) << cond.text() << orthanc.log();
    EXPECT_EQ(WLSCU::queryResults.size(), 1u) << orthanc.log();

    parameters.security.certificate.clear();
    parameters.security.privateKey.clear();
    cond = wlscu::verify(parameters);
    const std::string refused = cond.text();
    EXPECT_TRUE(refused == "the WL SCP requires this station's certificate, and none is set" ||
                refused == "the WL SCP ended the TLS connection before answering; it may "
                           "require this station's certificate, and none is set")
        << refused;
}

// The patient fields of the query as Orthanc matches them, beside the same
// table against wlmscpfs: wildcards in the name, the ID and the accession
// number, all of them together; nothing typed finds all. Unlike wlmscpfs,
// Orthanc matches a name without regard to letter case and takes wildcards
// in the ID (wlmscpfs finds an ID only as a whole).
TEST(Orthanc, ReturnsThePatientsAsked) {
    OrthancWorklists orthanc;
    for (const WorklistEntry& entry : zwltest::patientsToFind()) orthanc.add(entry);
    ASSERT_TRUE(orthanc.start()) << orthanc.log();
    const struct {
        const char* name;  // UTF-8
        const char* id;
        const char* accession;
        std::vector<std::string> ids;
    } cases[] = {
        {"Garcia*", "", "", {"PID1", "PID2"}},
        {"?mith*", "", "", {"PID3"}},
        {"Garcia^L?is", "", "", {"PID2"}},
        {"*^Ana", "", "", {"PID1"}},
        {"Garcia", "", "", {}},
        {"garcia*", "", "", {"PID1", "PID2"}},  // wlmscpfs: none
        {"", "PID2", "", {"PID2"}},
        {"", "PID*", "", {"PID1", "PID2", "PID3", "PID4"}},  // wlmscpfs: none
        {"", "", "ACC3", {"PID3"}},
        {"", "", "ACC?", {"PID1", "PID2", "PID3", "PID4"}},
        {"Garcia*", "PID1", "", {"PID1"}},
        {"Garcia*", "", "ACC3", {}},
        {"M\xc3\xbcller*", "", "", {"PID4"}},
        {"", "", "", {"PID1", "PID2", "PID3", "PID4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("|") + c.id + "|" + c.accession);
        const PatientFilter typed{wxString::FromUTF8(c.name), wxString::FromUTF8(c.id),
                                  wxString::FromUTF8(c.accession)};
        StreamCapture quiet;
        const auto identifier = worklistQueryIdentifier(scheduledStepQuerySequence("", ""), typed);
        const OFCondition cond = WLSCU::query(identifier.get(), "DUZAZURORU", "ORTHANC",
                                              "127.0.0.1", orthanc.port());
        ASSERT_TRUE(cond.good()) << cond.text() << orthanc.log();
        std::vector<std::string> ids;
        for (const WLSCU::rpResults& record : WLSCU::queryResults)
            ids.push_back(record.PatientID.c_str());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
}
