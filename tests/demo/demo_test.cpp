// SPDX-License-Identifier: Apache-2.0
// The demo set-up behind scripts/run: scripts/demo-providers started as the
// run command starts it, around a stand-in for the program that runs until
// the test lets it end. Checked from the program's side (the network
// client, "localhost" as the host, the window's default AE titles): both
// providers answer, the sample worklist comes back, every sample step can
// be started and completed; and afterwards nothing is left running.
#include "mppsdata.h"
#include "process.h"
#include "tempdir.h"
#include "wlscu.h"
#include "queryidentifier.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace zwltest;

namespace {

const char* const kCalling = "DUZAZURORU";
const char* const kHost = "localhost";

// The local addresses of the listening TCP sockets on a port, as /proc
// shows them ("0100007F:2B72" is 127.0.0.1:11122).
std::vector<std::string> listeners(int port) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::vector<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() > 5 &&
                local.compare(local.size() - 5, 5, suffix) == 0)
                found.push_back(local);
        }
    }
    return found;
}

std::string loopbackOnly(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "0100007F:%04X", port);
    return text;
}

bool processGone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    if (all.empty()) return true;
    const auto close = all.rfind(") ");
    return close != std::string::npos && all.compare(close + 2, 1, "Z") == 0;
}

// scripts/demo-providers running a stand-in program: a shell that waits
// for one line on a FIFO. Once the FIFO has a reader, the script has
// started (or given up on) both providers and runs the "program".
class DemoRun {
public:
    DemoRun(const TempDir& dir, int wlPort, int mppsPort) : m_dir(dir) {
        const std::string fifo = dir.file("program.fifo");
        mkfifo(fifo.c_str(), 0600);
        m_fifo = fifo;
        m_script = std::make_unique<Process>(
            std::vector<std::string>{
                std::string(ZWL_SOURCE_DIR) + "/scripts/demo-providers",
                "/bin/sh", "-c", "read -r line < \"$0\"", fifo},
            dir.file("demo.log"),
            std::vector<std::string>{
                std::string("ZWL_BUILD_DIR=") + ZWL_BUILD_DIR,
                "ZWL_DEMO_WL_PORT=" + std::to_string(wlPort),
                "ZWL_DEMO_MPPS_PORT=" + std::to_string(mppsPort),
                "TMPDIR=" + dir.path()});
    }
    ~DemoRun() {
        if (m_writer >= 0) close(m_writer);
    }

    // Waits until the stand-in program runs; false when the script ended
    // or did not get there in time.
    bool waitForProgram(int timeoutMs = 30000) {
        waitUntil(
            [this] {
                if (!m_script->running()) return true;
                m_writer = open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
                return m_writer >= 0;
            },
            timeoutMs, 20);
        return m_writer >= 0;
    }

    // True while something has the FIFO open for reading: the stand-in.
    bool programRunning() const {
        const int fd = open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return errno != ENXIO;
        close(fd);
        return true;
    }

    // Lets the stand-in program end as a closed window ends the program;
    // returns the script's wait status.
    int endProgram() {
        const char line[] = "quit\n";
        EXPECT_EQ(write(m_writer, line, sizeof line - 1),
                  static_cast<ssize_t>(sizeof line - 1));
        close(m_writer);
        m_writer = -1;
        return m_script->wait(30000);
    }

    int signalScript(int signal) {
        kill(m_script->pid(), signal);
        return m_script->wait(30000);
    }

    std::string output() const { return readFile(m_dir.file("demo.log")); }

    // The process ids that the script reported for its providers.
    std::vector<int> providerPids() const {
        std::vector<int> pids;
        const std::string text = output();
        const std::regex pid(R"(\(pid ([0-9]+)\))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pid);
             it != std::sregex_iterator(); ++it)
            pids.push_back(std::stoi((*it)[1]));
        return pids;
    }

private:
    const TempDir& m_dir;
    std::string m_fifo;
    int m_writer = -1;
    std::unique_ptr<Process> m_script;
};

// What a stopped demo must leave: no listener on either port, no provider
// process, no stand-in program and no state directory.
void expectNothingLeft(const DemoRun& run, const TempDir& dir, int wlPort,
                       int mppsPort) {
    EXPECT_TRUE(listeners(wlPort).empty()) << run.output();
    EXPECT_TRUE(listeners(mppsPort).empty()) << run.output();
    for (const int pid : run.providerPids())
        EXPECT_TRUE(processGone(pid)) << "provider " << pid << " still runs";
    EXPECT_FALSE(run.programRunning());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("zenti-wl-scu-demo.", 0),
                  std::string::npos)
            << entry.path() << " left behind";
}

std::map<std::string, WLSCU::rpResults> bySpsId(const OFVector<WLSCU::rpResults>& records) {
    std::map<std::string, WLSCU::rpResults> map;
    for (const WLSCU::rpResults& r : records)
        map[r.sps.ScheduledProcedureStepID.c_str()] = r;
    return map;
}

}  // namespace

namespace {

// The demo on two ports that were free a moment earlier: the providers
// cannot bind port 0 and name theirs. When another process took one of the
// ports meanwhile, the script leaves that provider out; the demo then
// starts again, in a directory of its own, on new ports.
struct DemoStart {
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<DemoRun> run;  // goes before its directory
    int wlPort = 0;
    int mppsPort = 0;
    bool started = false;  // the stand-in program runs
};

DemoStart startDemo() {
    DemoStart demo;
    for (int attempt = 0; attempt < 5; ++attempt) {
        demo.run.reset();
        demo.dir = std::make_unique<TempDir>();
        demo.wlPort = freePort();
        demo.mppsPort = freePort();
        while (demo.mppsPort == demo.wlPort) demo.mppsPort = freePort();
        demo.run = std::make_unique<DemoRun>(*demo.dir, demo.wlPort, demo.mppsPort);
        demo.started = demo.run->waitForProgram();
        if (!demo.started || demo.run->output().find("is already in use") == std::string::npos)
            break;
    }
    return demo;
}

}  // namespace

TEST(DemoProviders, ServeTheSampleWorklistAndMppsUntilTheProgramEnds) {
    const DemoStart demo = startDemo();
    DemoRun& run = *demo.run;
    const TempDir& dir = *demo.dir;
    const int wlPort = demo.wlPort;
    const int mppsPort = demo.mppsPort;
    ASSERT_TRUE(demo.started) << run.output();

    // Both listen on the loopback address and nowhere else.
    EXPECT_EQ(listeners(wlPort), std::vector<std::string>{loopbackOnly(wlPort)});
    EXPECT_EQ(listeners(mppsPort), std::vector<std::string>{loopbackOnly(mppsPort)});
    EXPECT_EQ(run.providerPids().size(), 2u) << run.output();

    EXPECT_TRUE(WLSCU::verify(kCalling, "OFFIS", kHost, wlPort).good());
    EXPECT_TRUE(WLSCU::verify(kCalling, "DCM4CHE", kHost, mppsPort).good());

    // The query the window sends with both filters empty.
    const std::unique_ptr<DcmDataset> identifier = worklistQueryIdentifier(
        scheduledStepQuerySequence(wxString(), wxString()));
    ASSERT_TRUE(WLSCU::query(identifier.get(), kCalling, "OFFIS", kHost, wlPort).good());
    const OFVector<WLSCU::rpResults> records = WLSCU::queryResults;
    ASSERT_EQ(records.size(), 12u) << run.output();
    const auto steps = bySpsId(records);
    EXPECT_EQ(steps.size(), 12u) << "SPS IDs are not unique";

    std::set<std::string> modalities, stations;
    for (const WLSCU::rpResults& r : records) {
        modalities.insert(r.sps.Modality.c_str());
        stations.insert(r.sps.ScheduledStationAETitle.c_str());
    }
    EXPECT_EQ(modalities, (std::set<std::string>{"", "CR", "CT", "DX", "MG", "MR", "NM", "US"}));
    EXPECT_GE(stations.size(), 7u);

    // One requested procedure with two steps, in one study.
    ASSERT_EQ(steps.count("SPS1004A"), 1u);
    ASSERT_EQ(steps.count("SPS1004B"), 1u);
    EXPECT_EQ(steps.at("SPS1004A").RequestedProcedureID, "RP1004");
    EXPECT_EQ(steps.at("SPS1004B").RequestedProcedureID, "RP1004");
    EXPECT_EQ(steps.at("SPS1004A").StudyInstanceUID, steps.at("SPS1004B").StudyInstanceUID);
    EXPECT_NE(steps.at("SPS1004A").sps.ScheduledProcedureStepDescription,
              steps.at("SPS1004B").sps.ScheduledProcedureStepDescription);

    // Names outside ASCII arrive in the character set their entries declare.
    ASSERT_EQ(steps.count("SPS1002"), 1u);
    EXPECT_EQ(steps.at("SPS1002").SpecificCharacterSet, "ISO_IR 100");
    EXPECT_EQ(steps.at("SPS1002").PatientName, "M\xfcller^J\xfcrgen");
    ASSERT_EQ(steps.count("SPS1009"), 1u);
    EXPECT_EQ(steps.at("SPS1009").SpecificCharacterSet, "ISO_IR 192");
    EXPECT_EQ(steps.at("SPS1009").PatientName, "\xc3\x98" "deg\xc3\xa5rd^\xc3\x85se");

    ASSERT_EQ(steps.count("SPS1011"), 1u);
    EXPECT_EQ(steps.at("SPS1011").sps.ScheduledStationAETitle, "MR01\\MR02");

    // The entry without a Scheduled Procedure Step Sequence.
    ASSERT_EQ(steps.count(""), 1u);
    EXPECT_EQ(steps.at("").PatientName, "Lee^Min");
    EXPECT_EQ(steps.at("").sps.Modality, "");

    // Start and Complete of every step, with the datasets the window sends.
    int started = 0;
    for (const WLSCU::rpResults& record : records) {
        if (record.sps.ScheduledProcedureStepID.empty()) continue;
        const std::unique_ptr<DcmDataset> create = mpps::nCreateAttributes(
            record, kCalling, mpps::now(), mpps::newPerformedProcedureStepId(),
            mpps::scheduledStepAttributes(record));
        OFString uid;
        ASSERT_TRUE(WLSCU::createMMPS(create.get(), kCalling, "DCM4CHE", kHost,
                                      mppsPort, uid)
                        .good())
            << record.sps.ScheduledProcedureStepID;
        ASSERT_FALSE(uid.empty());
        const std::unique_ptr<DcmDataset> set = mpps::nSetModifications(
            true, mpps::now(),
            mpps::performedSeries({"Demo protocol", "Grey^Meredith", "Operator^Olga"},
                                  mpps::newSeriesInstanceUid()));
        DcmDataset* returned = nullptr;
        EXPECT_TRUE(WLSCU::updateMMPS(set.get(), kCalling, "DCM4CHE", kHost,
                                      mppsPort, uid.c_str(), returned)
                        .good())
            << record.sps.ScheduledProcedureStepID;
        delete returned;
        ++started;
    }
    EXPECT_EQ(started, 11);

    const int status = run.endProgram();
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << run.output();
    EXPECT_NE(run.output().find("Demo providers stopped."), std::string::npos);
    expectNothingLeft(run, dir, wlPort, mppsPort);
}

TEST(DemoProviders, AnInterruptOrTerminationStopsProgramAndProviders) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const DemoStart demo = startDemo();
        DemoRun& run = *demo.run;
        const TempDir& dir = *demo.dir;
        const int wlPort = demo.wlPort;
        const int mppsPort = demo.mppsPort;
        ASSERT_TRUE(demo.started) << run.output();
        ASSERT_EQ(run.providerPids().size(), 2u) << run.output();

        const int status = run.signalScript(signal);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << signal << "\n" << run.output();
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        expectNothingLeft(run, dir, wlPort, mppsPort);
    }
}

TEST(DemoProviders, ATakenPortLeavesThatProviderOutAndTheProgramRuns) {
    TempDir dir;
    // Something else listens on the worklist port already.
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t length = sizeof address;
    getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
    const int wlPort = ntohs(address.sin_port);
    int mppsPort = freePort();
    while (mppsPort == wlPort) mppsPort = freePort();

    DemoRun run(dir, wlPort, mppsPort);
    ASSERT_TRUE(run.waitForProgram()) << run.output();
    EXPECT_NE(run.output().find("Port " + std::to_string(wlPort) +
                                " is already in use (another worklist provider?): "
                                "running without the demo worklist provider."),
              std::string::npos)
        << run.output();
    EXPECT_EQ(run.providerPids().size(), 1u) << run.output();
    EXPECT_TRUE(WLSCU::verify(kCalling, "DCM4CHE", kHost, mppsPort).good());

    const int status = run.endProgram();
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(listeners(mppsPort).empty());
    // The other listener is not the demo's to stop.
    EXPECT_EQ(listeners(wlPort), std::vector<std::string>{loopbackOnly(wlPort)});
    close(other);
}
