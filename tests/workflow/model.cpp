// SPDX-License-Identifier: Apache-2.0
#include "model.h"

#include "mppsjournal.h"
#include "stepworkflow.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace workflowmodel {

namespace {

using mpps::StepCommand;
using mpps::StepState;

constexpr int kSteps = 5;           // scheduled steps 0..4; step kSteps is step 0's twin
constexpr int kTwin = kSteps;
constexpr std::int64_t kEpoch = 1800000000;
constexpr std::int64_t kDay = 24 * 60 * 60;
// Forgetting ended steps is not part of what the model drives: the clock
// stays within the days the journal keeps them.
constexpr std::int64_t kMostAhead = 4 * kDay;
constexpr std::int64_t kMostBehind = 2 * kDay;

// Every step is step "1" of requested procedure "1": schedulers number them
// so. Steps 0 and 1 are two orders of one study; 2 and 3 two orders of one
// patient; the twin is step 0 under the same identity with other step data.
WLSCU::rpResults scheduled(int step) {
    const int base = step == kTwin ? 0 : step;
    WLSCU::rpResults r;
    r.PatientID = base == 3 ? "P2" : "P" + std::to_string(base);
    r.PatientName = ("Name^" + std::to_string(base == 3 ? 2 : base)).c_str();
    r.StudyInstanceUID = base <= 1 ? "1.2.840.1" : ("1.2.840." + std::to_string(base)).c_str();
    r.AccessionNumber = ("ACC" + std::to_string(base)).c_str();
    r.RequestedProcedureID = "1";
    r.RequestedProcedureDescription = "MR knee";
    r.sps.ScheduledProcedureStepID = "1";
    r.sps.ScheduledProcedureStepDescription = step == kTwin ? "MR knee right" : "MR knee left";
    r.sps.Modality = "MR";
    r.sps.ScheduledProcedureStepStartDate = "20270115";
    r.sps.ScheduledProcedureStepStartTime = "0900";
    return r;
}

enum class Reply {
    Success,
    Warning,
    Status0110,
    Status0111,
    Status0112,
    Status0213,
    OtherUid,
    LostBefore,
    LostAfter,
    NotSent,
};
constexpr int kReplies = 10;

const char* replyName(Reply reply) {
    static const char* const kNames[] = {"success", "warning", "0x0110", "0x0111", "0x0112",
                                         "0x0213", "another UID", "lost before the provider acted",
                                         "lost after the provider acted", "not sent"};
    return kNames[static_cast<int>(reply)];
}

const char* commandName(StepCommand command) {
    return command == StepCommand::Start      ? "Start"
           : command == StepCommand::Complete ? "Complete"
                                              : "Abort";
}

StepCommand commandOf(std::uint32_t a, bool endingOnly) {
    if (endingOnly) return a % 2 == 0 ? StepCommand::Complete : StepCommand::Abort;
    switch (a % 3) {
    case 0: return StepCommand::Start;
    case 1: return StepCommand::Complete;
    default: return StepCommand::Abort;
    }
}

// The journal's writes, failing on demand: a full disk, an I/O error, a
// line torn part way, a failed fsync. The disk itself is not forced: the
// model runs in one process, where the page cache is the file.
class FaultyWriter : public mpps::JournalWriter {
public:
    enum class Mode { NoSpace, IoError, Torn, SyncFails };
    void failNext(int writes, Mode mode) {
        m_left = writes;
        m_mode = mode;
        m_torn = false;
    }
    long write(int fd, const char* bytes, std::size_t size) override {
        if (m_left > 0 && m_mode != Mode::SyncFails) {
            if (m_mode == Mode::Torn && !m_torn && size > 1) {
                m_torn = true;
                return static_cast<long>(::write(fd, bytes, size / 2));
            }
            m_torn = false;
            --m_left;
            errno = m_mode == Mode::IoError ? EIO : ENOSPC;
            return -1;
        }
        return static_cast<long>(::write(fd, bytes, size));
    }
    int sync(int) override {
        if (m_left > 0 && m_mode == Mode::SyncFails) {
            --m_left;
            errno = EIO;
            return -1;
        }
        return 0;
    }

private:
    int m_left = 0;
    Mode m_mode = Mode::NoSpace;
    bool m_torn = false;
};

// The MPPS provider as the DICOM standard has it behave, with statuses and
// lost associations forced on demand. It records what it received that no
// program may send.
struct Provider {
    struct Instance {
        int step;
        bool final;
    };
    std::map<std::string, Instance> instances;
    int made = 0;
    std::vector<std::string> violations;

    mpps::RequestOutcome act(const mpps::StepRequest& request, int step, Reply reply) {
        mpps::RequestOutcome out;
        if (reply == Reply::NotSent) return out;
        out.sent = true;
        if (reply == Reply::LostBefore) return out;
        const std::string& uid = request.sent.sopInstanceUid;
        unsigned short status = 0;
        if (request.command == StepCommand::Start) {
            out.sopInstanceUid = uid;
            if (reply == Reply::Status0110 || reply == Reply::Status0111 ||
                reply == Reply::Status0112 || reply == Reply::Status0213) {
                status = reply == Reply::Status0110   ? 0x0110
                         : reply == Reply::Status0111 ? 0x0111
                         : reply == Reply::Status0112 ? 0x0112
                                                      : 0x0213;
            } else {
                // Without an offered UID the provider makes its own. (A
                // provider that ignores an offered UID is not modelled: a
                // lost answer of such a provider cannot be settled by
                // sending the same Start again.)
                const std::string made = uid.empty() ? "9.9." + std::to_string(++this->made) : uid;
                if (instances.count(made) != 0) {
                    status = 0x0111;
                } else {
                    instances[made] = Instance{step, false};
                    status = reply == Reply::Warning ? 0x0107 : 0x0000;
                    out.sopInstanceUid = made;
                }
            }
        } else {
            if (uid.empty()) violations.push_back("an N-SET with an empty SOP Instance UID");
            const auto found = instances.find(uid);
            if (found != instances.end() && found->second.step != step)
                violations.push_back("an N-SET of step " + std::to_string(step) +
                                     " to the instance of step " +
                                     std::to_string(found->second.step));
            // A processing failure is forced on first endings only: to a
            // re-sent ending, 0x0110 means the final state it settles.
            if ((reply == Reply::Status0110 && !request.settling) ||
                reply == Reply::Status0111 || reply == Reply::Status0112 ||
                reply == Reply::Status0213) {
                status = reply == Reply::Status0110   ? 0x0110
                         : reply == Reply::Status0111 ? 0x0111
                         : reply == Reply::Status0112 ? 0x0112
                                                      : 0x0213;
            } else if (found == instances.end()) {
                status = 0x0112;
            } else if (found->second.final) {
                status = 0x0110;
            } else {
                found->second.final = true;
                status = reply == Reply::Warning ? 0x0001 : 0x0000;
            }
        }
        if (reply == Reply::LostAfter) return out;
        out.answered = true;
        out.status = status;
        return out;
    }
};

struct Program {
    std::unique_ptr<mpps::StepWorkflow> workflow;
    bool inFlight = false;
    mpps::StepRequest request;
    int step = -1;
    Reply reply = Reply::Success;
};

std::string entryText(const mpps::StepInstance& e) {
    return std::string(mpps::stateWord(e.state)) + " \"" + e.sopInstanceUid + "\"";
}

class World {
public:
    explicit World(const std::string& directory) : m_directory(directory) {
        for (int step = 0; step <= kTwin; ++step)
            m_keys.push_back(mpps::stepKeyOf(scheduled(step)));
        for (Program& program : m_programs) start(program);
    }

    // The operation, then the invariants; empty when they hold.
    std::string apply(const Op& op) {
        m_clock += 1 + op.d % 50;
        m_read = false;
        Program& program = m_programs[op.instance % 2];
        switch (op.kind) {
        case Op::Kind::Requery: requery(op); break;
        case Op::Kind::Command: command(program, op); break;
        case Op::Kind::JournalEnd:
        case Op::Kind::EndLocally: journalAction(program, op); break;
        case Op::Kind::Deliver: deliver(program); break;
        case Op::Kind::DiskFault:
            if (op.b % 5 == 4)
                tearLastLine();
            else
                m_writer.failNext(1 + static_cast<int>(op.a % 3),
                                  static_cast<FaultyWriter::Mode>(op.b % 5));
            break;
        case Op::Kind::ClockJump: {
            // Both ways, but never so far apart that an ended step is
            // forgotten: that is kept by days, which the model does not
            // drive.
            const std::int64_t delta = static_cast<std::int64_t>(op.a % 72 + 1) * 3600;
            const bool ahead = op.b % 2 == 0;
            const bool fitsAhead = m_clock + delta < kEpoch + kMostAhead;
            const bool fitsBehind = m_clock - delta > kEpoch - kMostBehind;
            if ((ahead && fitsAhead) || (!ahead && !fitsBehind))
                m_clock += delta;
            else
                m_clock -= delta;
            break;
        }
        case Op::Kind::Kill: kill(program); break;
        }
        return violation(op);
    }

private:
    void start(Program& program) {
        mpps::StepWorkflow::Hooks hooks;
        hooks.clock = [this] { return m_clock; };
        hooks.newSopInstanceUid = [this] { return "1.2.826.0.1.4." + std::to_string(++m_uids); };
        hooks.newSeriesInstanceUid = [this] {
            return "1.2.826.0.1.3." + std::to_string(++m_uids);
        };
        hooks.writer = &m_writer;
        program.workflow = std::make_unique<mpps::StepWorkflow>(m_directory, hooks);
        program.inFlight = false;
        m_read = true;
    }

    void requery(const Op& op) {
        std::mt19937 random(op.a);
        m_listing.clear();
        m_listed.clear();
        bool zeroListed = false;
        for (int step = 0; step < kSteps; ++step) {
            if (random() % 10 >= 7) continue;  // not (or no longer) listed
            WLSCU::rpResults entry = scheduled(step);
            // The scheduler starts or stops sending the issuer.
            if (random() % 2 == 0) entry.IssuerOfPatientID = "HOSP";
            // Renamed on the scheduler's side.
            if (random() % 10 == 0) entry.PatientName += "X";
            m_listing.push_back(entry);
            m_listed.push_back(step);
            if (step == 0) zeroListed = true;
            // Listed twice, the issuer perhaps only once.
            if (random() % 10 == 0) {
                WLSCU::rpResults again = scheduled(step);
                again.PatientName = entry.PatientName;
                m_listing.push_back(again);
                m_listed.push_back(step);
            }
        }
        if (zeroListed && random() % 4 == 0) {
            m_listing.push_back(scheduled(kTwin));
            m_listed.push_back(kTwin);
        }
    }

    void send(Program& program, const mpps::Begin& begun, int step, Reply reply) {
        if (begun.kind != mpps::Begin::Kind::Send) return;
        program.inFlight = true;
        program.request = begun.request;
        program.step = step;
        program.reply = reply;
    }

    void command(Program& program, const Op& op) {
        if (program.inFlight || m_listing.empty()) return;  // the window waits
        const std::size_t pick = op.b % m_listing.size();
        const WLSCU::rpResults entry = m_listing[pick];
        const int step = m_listed[pick];
        const StepCommand command = commandOf(op.a, false);
        const mpps::StepSubject subject{mpps::stepKeyOf(entry), &entry, &m_listing};
        const bool uidByProgram = op.c % 2 == 0;
        mpps::Begin begun = program.workflow->begin(command, subject, nullptr, uidByProgram);
        m_read = true;
        if (begun.kind == mpps::Begin::Kind::NeedsConfirmation) {
            if ((op.c / 2) % 10 >= 3) return;  // the operator says No
            // The operator takes the risk of a second instance.
            m_risked.insert(step);
            const mpps::StepInstance asked = begun.shown;
            begun = program.workflow->begin(command, subject, &asked, uidByProgram);
        }
        send(program, begun, step, static_cast<Reply>((op.c / 20) % kReplies));
    }

    // The step of a journal key, as the model scheduled it.
    int stepOfKey(const mpps::StepKey& key) const {
        for (int step = 0; step < kSteps; ++step)
            if (mpps::keyNames(key, m_keys[step])) return step;
        return -1;
    }

    void journalAction(Program& program, const Op& op) {
        if (program.inFlight) return;
        std::vector<mpps::StepKey> open;
        for (const auto& [key, entry] : program.workflow->steps())
            if (mpps::isOpen(entry.state)) open.push_back(key);
        if (open.empty()) return;
        const mpps::StepKey key = open[op.b % open.size()];
        m_read = true;
        if (op.kind == Op::Kind::EndLocally) {
            mpps::EndedLocally ended = program.workflow->endLocally(key, nullptr);
            if (ended.kind == mpps::EndedLocally::Kind::NeedsConfirmation) {
                const mpps::StepInstance asked = ended.shown;
                program.workflow->endLocally(key, &asked);
            }
            return;
        }
        const mpps::StepSubject subject{key, nullptr, nullptr};
        const mpps::Begin begun =
            program.workflow->begin(commandOf(op.a, true), subject, nullptr, op.c % 2 == 0);
        send(program, begun, stepOfKey(key), static_cast<Reply>((op.c / 20) % kReplies));
    }

    void deliver(Program& program) {
        if (!program.inFlight) return;
        program.inFlight = false;
        const mpps::RequestOutcome outcome =
            m_provider.act(program.request, program.step, program.reply);
        program.workflow->finish(program.request, outcome);
        m_read = true;
    }

    void kill(Program& program) {
        // The provider may have acted on the request in flight before the
        // program died.
        if (program.inFlight) m_provider.act(program.request, program.step, program.reply);
        program.workflow.reset();
        start(program);
    }

    // What a crash in the middle of an append leaves: a line without its
    // end (the line of no instance of the model).
    void tearLastLine() {
        std::ofstream out(mpps::journalFilePath(m_directory), std::ios::binary | std::ios::app);
        if (out) out << "0badf00d\t1\t1800000000\tIN PROG";
    }

    mpps::InstanceTable fileSteps() const {
        std::ifstream in(mpps::journalFilePath(m_directory), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().empty()) return {};
        return mpps::readJournalText(text.str()).table;
    }

    std::string violation(const Op& op) {
        if (!m_provider.violations.empty()) return m_provider.violations.front();
        // At most one instance per step at the provider.
        std::map<int, int> perStep;
        for (const auto& [uid, instance] : m_provider.instances)
            if (++perStep[instance.step] > 1 && m_risked.count(instance.step) == 0)
                return "a second instance of step " + std::to_string(instance.step) +
                       " at the provider";
        // Every instance the provider holds in progress can be reached by
        // the program, or the operator was told it is uncertain, or ended
        // it here.
        for (const auto& [uid, instance] : m_provider.instances) {
            if (instance.final || m_risked.count(instance.step) != 0) continue;
            bool reached = false;
            std::string seen;
            for (const Program& program : m_programs)
                for (const auto& [key, entry] : program.workflow->steps()) {
                    if (!mpps::keyNames(key, m_keys[instance.step])) continue;
                    seen += " " + entryText(entry);
                    reached = reached || entry.state == StepState::EndedLocally ||
                              (mpps::isOpen(entry.state) && entry.sopInstanceUid == uid) ||
                              (entry.state == StepState::StartUncertain &&
                               entry.sopInstanceUid.empty());
                }
            // A request in flight settles it when it is answered.
            for (const Program& program : m_programs)
                reached = reached || (program.inFlight && program.step == instance.step);
            if (!reached)
                return "the provider holds " + uid + " of step " +
                       std::to_string(instance.step) +
                       " in progress, and the program cannot reach it (it shows" + seen + ")";
        }
        // No state holds an instance without its UID.
        for (const Program& program : m_programs)
            for (const auto& [key, entry] : program.workflow->steps())
                if (entry.sopInstanceUid.empty() &&
                    (entry.state == StepState::InProgress || entry.state == StepState::Completed ||
                     entry.state == StepState::Discontinued ||
                     entry.state == StepState::FinalAtProvider ||
                     entry.state == StepState::CompleteUncertain ||
                     entry.state == StepState::AbortUncertain))
                    return std::string("a step ") + mpps::stateWord(entry.state) +
                           " without a SOP Instance UID";
        // What the instance that acted shows is the journal's last line of
        // the step, or says it is not yet written.
        if (m_read) {
            const Program& program = m_programs[op.instance % 2];
            const mpps::InstanceTable file = fileSteps();
            for (const auto& [key, entry] : program.workflow->steps()) {
                if (program.workflow->unwritten(key)) continue;
                const auto found = file.find(key);
                const std::string written =
                    found == file.end() ? "nothing" : entryText(found->second);
                // A step never started may be gone from the file.
                if (found == file.end() ? entry.state != StepState::NotStarted
                                        : mpps::formatJournalLine(key, found->second) !=
                                              mpps::formatJournalLine(key, entry))
                    return "the program shows " + entryText(entry) +
                           " without saying it is not yet written, the journal holds " +
                           written;
            }
        }
        return {};
    }

    std::string m_directory;
    std::int64_t m_clock = kEpoch;
    int m_uids = 0;
    FaultyWriter m_writer;
    Provider m_provider;
    std::vector<mpps::StepKey> m_keys;
    OFVector<WLSCU::rpResults> m_listing;
    std::vector<int> m_listed;
    Program m_programs[2];
    std::set<int> m_risked;
    // The program that acted read the journal (and shows what it read).
    bool m_read = false;
};

// A fresh directory for one run, removed with everything in it.
class RunDirectory {
public:
    explicit RunDirectory(const std::string& parent) {
        std::string pattern = parent + "/model-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        m_path = pattern;
    }
    ~RunDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;
    std::string journalDirectory() const { return m_path + "/journal"; }

private:
    std::string m_path;
};

}  // namespace

std::string describe(const Op& op) {
    std::ostringstream text;
    const std::string who = "instance " + std::to_string(op.instance % 2) + ": ";
    switch (op.kind) {
    case Op::Kind::Requery: text << "worklist answers anew (" << op.a << ")"; break;
    case Op::Kind::Command:
        text << who << commandName(commandOf(op.a, false)) << " of listed entry " << op.b
             << (op.c % 2 == 0 ? ", UID by the program" : ", UID by the provider")
             << ", operator " << ((op.c / 2) % 10 >= 3 ? "declines" : "accepts")
             << " a re-start, answer " << replyName(static_cast<Reply>((op.c / 20) % kReplies));
        break;
    case Op::Kind::JournalEnd:
        text << who << "Performed Steps " << commandName(commandOf(op.a, true))
             << " of open step " << op.b << ", answer "
             << replyName(static_cast<Reply>((op.c / 20) % kReplies));
        break;
    case Op::Kind::EndLocally: text << who << "Mark ended locally of open step " << op.b; break;
    case Op::Kind::Deliver: text << who << "the answer arrives"; break;
    case Op::Kind::DiskFault: {
        static const char* const kModes[] = {"ENOSPC", "EIO", "a torn line", "a failed fsync"};
        if (op.b % 5 == 4)
            text << "a crash left a torn line at the end of the journal";
        else
            text << "the next " << 1 + op.a % 3 << " journal writes fail: " << kModes[op.b % 5];
        break;
    }
    case Op::Kind::ClockJump:
        text << "the clock jumps " << (op.b % 2 == 0 ? "ahead (back when too far)" : "back")
             << " by " << op.a % 72 + 1 << " h";
        break;
    case Op::Kind::Kill: text << who << "killed and started again"; break;
    }
    return text.str();
}

RunResult run(const std::vector<Op>& ops, const std::string& parentDirectory) {
    const RunDirectory directory(parentDirectory);
    World world(directory.journalDirectory());
    RunResult result;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::string broken = world.apply(ops[i]);
        if (!broken.empty()) {
            result.ok = false;
            result.failedAt = i;
            result.violation = broken;
            return result;
        }
    }
    return result;
}

std::vector<Op> generate(std::uint64_t seed, std::size_t count) {
    std::mt19937_64 random(seed);
    std::vector<Op> ops;
    // The operator queries first.
    ops.push_back(Op{Op::Kind::Requery, 0, static_cast<std::uint32_t>(random()), 0, 0, 0});
    // Weighted: commands and answers most, faults and kills now and then.
    static const Op::Kind kKinds[] = {
        Op::Kind::Command,    Op::Kind::Command,    Op::Kind::Command,   Op::Kind::Command,
        Op::Kind::Deliver,    Op::Kind::Deliver,    Op::Kind::Deliver,   Op::Kind::Requery,
        Op::Kind::JournalEnd, Op::Kind::EndLocally, Op::Kind::DiskFault, Op::Kind::ClockJump,
        Op::Kind::Kill,
    };
    while (ops.size() < count) {
        Op op;
        op.kind = kKinds[random() % (sizeof kKinds / sizeof kKinds[0])];
        // The second instance acts less often than the first.
        op.instance = random() % 4 == 0 ? 1 : 0;
        op.a = static_cast<std::uint32_t>(random());
        op.b = static_cast<std::uint32_t>(random());
        op.c = static_cast<std::uint32_t>(random());
        op.d = static_cast<std::uint32_t>(random());
        ops.push_back(op);
    }
    return ops;
}

std::vector<Op> shrink(std::vector<Op> ops, const std::string& parentDirectory) {
    RunResult failing = run(ops, parentDirectory);
    if (failing.ok) return ops;
    ops.resize(failing.failedAt + 1);
    // Delete ever smaller chunks while the sequence still fails.
    for (std::size_t chunk = ops.size() / 2; chunk >= 1; chunk /= 2) {
        bool removed = true;
        while (removed) {
            removed = false;
            for (std::size_t from = 0; from + chunk <= ops.size();) {
                std::vector<Op> shorter(ops.begin(), ops.begin() + from);
                shorter.insert(shorter.end(), ops.begin() + from + chunk, ops.end());
                const RunResult tried = run(shorter, parentDirectory);
                if (!tried.ok) {
                    shorter.resize(tried.failedAt + 1);
                    ops = shorter;
                    removed = true;
                } else {
                    from += chunk;
                }
            }
        }
        if (chunk == 1) break;
    }
    return ops;
}

}  // namespace workflowmodel
