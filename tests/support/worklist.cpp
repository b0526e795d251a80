#include "worklist.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <stdexcept>

namespace zwltest {

namespace {

void putText(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
    if (value.empty()) return;
    item.putAndInsertString(tag, value.c_str(),
                            static_cast<Uint32>(value.size()));
}

}  // namespace

void fillWorklistItem(const WorklistEntry& entry, DcmItem& item) {
    putText(item, DCM_SpecificCharacterSet, entry.specificCharacterSet);
    putText(item, DCM_AccessionNumber, entry.accessionNumber);
    putText(item, DCM_PatientName, entry.patientName);
    putText(item, DCM_PatientID, entry.patientId);
    putText(item, DCM_StudyInstanceUID, entry.studyInstanceUid);
    putText(item, DCM_RequestedProcedureDescription,
            entry.requestedProcedureDescription);
    putText(item, DCM_RequestedProcedureID, entry.requestedProcedureId);
    if (!entry.withSequence) return;
    item.insertEmptyElement(DCM_ScheduledProcedureStepSequence);
    for (const ScheduledStep& step : entry.steps) {
        DcmItem* sps = nullptr;
        item.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, sps,
                                      -2 /* append */);
        if (sps == nullptr) throw std::runtime_error("cannot add a step item");
        putText(*sps, DCM_Modality, step.modality);
        putText(*sps, DCM_ScheduledStationAETitle, step.stationAETitle);
        putText(*sps, DCM_ScheduledProcedureStepStartDate, step.startDate);
        putText(*sps, DCM_ScheduledProcedureStepStartTime, step.startTime);
        putText(*sps, DCM_ScheduledProcedureStepDescription, step.description);
        putText(*sps, DCM_ScheduledProcedureStepID, step.id);
        putText(*sps, DCM_ScheduledPerformingPhysicianName,
                step.performingPhysician);
    }
}

void writeWorklistFile(const WorklistEntry& entry, const std::string& path) {
    DcmFileFormat file;
    fillWorklistItem(entry, *file.getDataset());
    const OFCondition cond =
        file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    if (cond.bad())
        throw std::runtime_error("cannot write " + path + ": " + cond.text());
}

WorklistServer::WorklistServer(const std::string& aeTitle)
    : m_aeTitle(aeTitle) {
    std::filesystem::create_directories(m_dir.path() + "/" + m_aeTitle);
    // wlmscpfs locks this file while it reads the directory.
    writeFile(m_dir.path() + "/" + m_aeTitle + "/lockfile", "");
}

WorklistServer::~WorklistServer() { stop(); }

void WorklistServer::add(const WorklistEntry& entry) {
    ++m_files;
    writeWorklistFile(entry, m_dir.path() + "/" + m_aeTitle + "/entry" +
                                 std::to_string(m_files) + ".wl");
}

bool WorklistServer::start(const std::vector<std::string>& extraArgs) {
    stop();
    m_port = freePort();
    // One process for all associations, so that stopping it leaves no
    // child behind; incomplete files are served too (tests need entries
    // without steps), with the character set they were written with.
    std::vector<std::string> argv{ZWL_WLMSCPFS, "--verbose",
                                  "--single-process", "--disable-file-reject",
                                  "--keep-char-set", "--disable-host-lookup",
                                  "--data-files-path", m_dir.path()};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(std::to_string(m_port));
    m_process = std::make_unique<Process>(argv, m_dir.path() + "/wlmscpfs.log");
    return waitForListening(m_port);
}

void WorklistServer::stop() { m_process.reset(); }

std::string WorklistServer::output() const {
    return readFile(m_dir.path() + "/wlmscpfs.log");
}

ScriptedPeer::~ScriptedPeer() { stop(); }

bool ScriptedPeer::start(const std::vector<std::string>& options) {
    stop();
    m_port = freePort();
    std::vector<std::string> argv{std::string(ZWL_TEST_BIN_DIR) + "/zwl-wlpeer",
                                  "--port", std::to_string(m_port)};
    argv.insert(argv.end(), options.begin(), options.end());
    m_process = std::make_unique<Process>(argv, m_dir.file("peer.log"));
    return waitFor("zwl-wlpeer listening on");
}

void ScriptedPeer::stop() { m_process.reset(); }

std::string ScriptedPeer::output() const { return readFile(m_dir.file("peer.log")); }

bool ScriptedPeer::waitFor(const std::string& text, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(timeoutMs);
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace zwltest
