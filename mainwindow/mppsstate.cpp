// SPDX-License-Identifier: Apache-2.0
// What Start, Complete and Abort share: the step of the selected MPPS row,
// the checks before sending, and the MPPS journal.
#include "AppDelegate.h"

#include "peer.h"
#include "settings.h"
#include "steptexts.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <iostream>

namespace {

// How soon a journal line that could not be written is tried again.
constexpr int kJournalRetryMs = 30000;

// The plain English word serves both the console lines and, through wxGetTranslation, as the
// lookup key for the translated name. Abort leaves the switch so that the function returns a value
// on every path.
const char* commandName(mpps::StepCommand command) {
    switch (command) {
    case mpps::StepCommand::Start: return "Start";
    case mpps::StepCommand::Complete: return "Complete";
    case mpps::StepCommand::Abort: break;
    }
    return "Abort";
}

}  // namespace

// Only whole selected rows count, so a lone cell under the cursor is treated as no selection, and
// of several selected rows the first is used. Each false return has already told the operator why,
// so callers just return. The record is usable only after true: it may be unchanged or kNoRecord
// otherwise.
bool AppDelegate::selectedStep(mpps::StepCommand command, int& record) {
    const wxString name = wxGetTranslation(commandName(command));
    const wxArrayInt rows = m_gridMPPS->GetSelectedRows();
    if (rows.IsEmpty()) {
        std::cerr << "nothing selected in table 3\n";
        showStatus(wxString::Format(_("%s: select a whole row of the MPPS table first"), name));
        return false;
    }
    record = recordOfMppsRow(rows[0]);
    if (record == kNoRecord) {
        if (command == mpps::StepCommand::Start)
            std::cout << "OnStart" << " line " << 709 << ", no selection\n";
        else
            std::cout << "updateMPPS, no step in the selected row\n";
        showStatus(wxString::Format(_("%s: the selected row shows no scheduled procedure step"),
                                    name));
        return false;
    }
    return true;
}

// The record must be a real index, so callers rule out kNoRecord first. The state comes from the
// workflow and not from the text in the grid.
bool AppDelegate::stepAllows(mpps::StepCommand command, int record) const {
    return mpps::allowed(command,
                         m_workflow->stepOf(mpps::stepKeyOf(m_worklist.record(record))).state);
}

// One handler serves the three buttons; an ID other than Start's or Complete's is taken as Abort.
// The test for kNoRecord has to stand before stepAllows, which would otherwise look up a record
// that does not exist.
void AppDelegate::OnStepButtonUpdate(wxUpdateUIEvent& event) {
    const mpps::StepCommand command = event.GetId() == ID_START      ? mpps::StepCommand::Start
                                      : event.GetId() == ID_COMPLETE ? mpps::StepCommand::Complete
                                                                     : mpps::StepCommand::Abort;
    const wxArrayInt rows = m_gridMPPS->GetSelectedRows();
    const int record = rows.IsEmpty() ? kNoRecord : recordOfMppsRow(rows[0]);
    // Without a step selected the command itself says what is missing.
    const bool enable =
        !m_commandGuard.running() && (record == kNoRecord || stepAllows(command, record));
    // A button disabled under the focus keeps it but hears no key (not
    // Tab's neighbours, F5 or Esc): after Start, say, the focus goes back
    // to the table whose row it acted on. While a command runs, the wait
    // itself has moved the focus.
    wxWindow* const button = FindWindow(event.GetId());
    if (!enable && !m_commandGuard.running() && button != nullptr &&
        wxWindow::FindFocus() == button)
        m_gridMPPS->SetFocus();
    event.Enable(enable);
}

// The subject keeps a pointer to the record, not a copy, so the record must outlive it. OnStart
// passes its own local copy, which lives until the command ends.
AppDelegate::StepSubject AppDelegate::subjectOf(const WLSCU::rpResults& record) {
    return StepSubject{mpps::stepKeyOf(record), mpps::stepTexts(record), &record};
}

namespace {

// The converted buffer is a temporary; building the std::string copies the bytes before it is
// gone.
std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

}  // namespace

// The key is needed beside the instance because whether the step's journal line is still unwritten
// is asked of the workflow by key, and the label depends on both.
wxString AppDelegate::stateText(const mpps::StepKey& key,
                                const mpps::StepInstance& instance) const {
    return mpps::stateLabel(instance.state, m_workflow->unwritten(key));
}

// Gives the sentence for the status bar. Most refusals have their own text here; None and State
// leave the switch and are worded by refusalText from the command and the state shown. The journal
// problem is used for JournalUnwritable alone, so callers may pass an empty one for the rest.
wxString AppDelegate::refusalWords(mpps::Refusal refusal, mpps::StepCommand command,
                                   const mpps::StepTexts& texts,
                                   const mpps::StepInstance& shown,
                                   const std::string& journalProblem) const {
    switch (refusal) {
    case mpps::Refusal::None:
    case mpps::Refusal::State: break;
    case mpps::Refusal::NoStudyUid:
        return wxString::Format(
            _("Step %s of %s cannot be started: its worklist entry has no Study Instance UID"),
            texts.spsId, texts.patientName);
    case mpps::Refusal::AmbiguousPatient:
        return wxString::Format(
            _("Step %s of %s is ambiguous: another worklist entry names the same step under "
              "another patient name"),
            texts.spsId, texts.patientName);
    case mpps::Refusal::AmbiguousStepData:
        return wxString::Format(
            _("Step %s of %s is ambiguous: another worklist entry names the same step with "
              "other step data"),
            texts.spsId, texts.patientName);
    case mpps::Refusal::AmbiguousOldKey:
        return wxString::Format(
            _("Step %s of %s is ambiguous: it was recorded by an older version under its "
              "study, procedure and step only, which another worklist entry shares"),
            texts.spsId, texts.patientName);
    case mpps::Refusal::NotConfirmed:
        return wxString::Format(
            _("Step %s of %s was not started again: its earlier Start is still uncertain"),
            texts.spsId, texts.patientName);
    case mpps::Refusal::ChangedMeanwhile:
        return wxString::Format(_("Step %s of %s changed meanwhile; try again"), texts.spsId,
                                texts.patientName);
    case mpps::Refusal::JournalUnwritable:
        return wxString::Format(_("Start refused: the MPPS journal cannot be written: %s"),
                                wxString::FromUTF8(journalProblem.c_str()));
    case mpps::Refusal::NotInJournal: return _("The step is no longer in the MPPS journal");
    }
    return mpps::refusalText(command, shown, texts);
}

// Asks the workflow whether the command may go out, at most twice: first without a confirmation
// and, if it wants one and the operator says yes, again with it. True means the request is filled
// and may be sent. On false the reason is already on the console and in the status bar, and the
// request is untouched.
bool AppDelegate::beginStep(mpps::StepCommand command, const StepSubject& subject,
                            StepRequest& request) {
    const mpps::StepTexts& texts = subject.texts;
    const mpps::StepSubject asked{subject.key, subject.record, &m_worklist.records()};
    // Read once, so that both calls of begin work with the same setting even if it changes while
    // the question is open.
    const bool uidByProgram = settings::read(settings::sopInstanceUidByScu);
    mpps::Begin begun = m_workflow->begin(command, asked, nullptr, uidByProgram);
    // The rows are redrawn before the verdict is looked at, so a refused command also shows the
    // operator the state that refused it.
    showStepInRows(begun.key, begun.shown);
    if (begun.kind == mpps::Begin::Kind::NeedsConfirmation) {
        // Where the provider made the UID and its answer was lost, only the
        // operator can take the risk of a second instance.
        const wxString question = wxString::Format(
            _("The answer to the earlier Start of step %s of %s was lost, and only that answer "
              "held the UID the MPPS provider gave the step. If the provider created it, a new "
              "Start creates a second, duplicate MPPS instance for the same step.\n\n"
              "Start the step again?"),
            texts.spsId, texts.patientName);
        wxMessageDialog ask(this, question, _("Start"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        // Copied before the dialog runs, because begun is overwritten by the second call. It tells
        // begin which state the operator agreed to, not merely that there was a yes.
        const mpps::StepInstance confirmedFor = begun.shown;
        if (ask.ShowModal() != wxID_YES) {
            // A no is turned into an ordinary refusal, so that it takes the same path to the
            // console and the status bar as the workflow's own refusals.
            begun.kind = mpps::Begin::Kind::Refused;
            begun.refusal = mpps::Refusal::NotConfirmed;
        } else {
            begun = m_workflow->begin(command, asked, &confirmedFor, uidByProgram);
            showStepInRows(begun.key, begun.shown);
        }
    }
    // Anything but Send ends the command, including a second request for confirmation: the
    // operator is asked once per command.
    if (begun.kind != mpps::Begin::Kind::Send) {
        const wxString why =
            refusalWords(begun.refusal, command, texts, begun.shown, begun.journalProblem);
        std::cerr << commandName(command) << " refused: " << utf8(why) << '\n';
        showStatus(why);
        return false;
    }
    request.request = begun.request;
    // Cleared because finishStep returns this text as it stands when its own write succeeds; an
    // old warning would reappear behind a later message.
    request.journalWarning.clear();
    if (!begun.journalProblem.empty()) {
        // An ending goes out without its line; the step says so until the
        // line is written.
        std::cerr << "MPPS journal not written: " << begun.journalProblem << '\n';
        request.journalWarning =
            wxString::Format(_("; the MPPS journal could not be written: %s"),
                             wxString::FromUTF8(begun.journalProblem.c_str()));
        // The timer repeats, so this one call keeps trying every 30 seconds until OnJournalRetry
        // stops it. Starting it while it runs only begins the interval anew.
        m_journalRetry.Start(kJournalRetryMs);
    }
    return true;
}

// Hands the outcome of the exchange to the workflow and redraws the step. The return value is a
// tail for the status line: either empty or starting with "; ", so callers append it without a
// test. The full result, which the caller needs to tell success from failure, comes back in
// finished.
wxString AppDelegate::finishStep(const StepRequest& request, const mpps::RequestOutcome& outcome,
                                 mpps::Finish& finished) {
    finished = m_workflow->finish(request.request, outcome);
    showStepInRows(request.request.key, finished.after);
    // Tested before written, so that a conflict is what the operator reads, whether or not a
    // journal warning was also pending.
    if (finished.conflict) {
        std::cerr << "MPPS journal: the step changed in another instance of the program\n";
        return _("; meanwhile another instance of the program changed the step, whose state it "
                 "keeps");
    }
    // This write succeeded, but the one in beginStep may not have. Its warning is passed on here,
    // and is empty when there was none.
    if (finished.written) return request.journalWarning;
    std::cerr << "MPPS journal not written: " << finished.problem << '\n';
    m_journalRetry.Start(kJournalRetryMs);
    return wxString::Format(_("; the MPPS journal could not be written: %s"),
                            wxString::FromUTF8(finished.problem.c_str()));
}

// The reference is to the workflow's own table, so it must not be kept beyond the life of
// m_workflow.
const mpps::InstanceTable& AppDelegate::readJournal() { return m_workflow->reload(); }

// Runs on each tick of the retry timer. While a command runs it returns with the timer still
// going, so the next tick tries again; the timer stops only once retryUnwritten reports success.
// The rows are redrawn in either case, since their labels depend on which lines are unwritten.
void AppDelegate::OnJournalRetry(wxTimerEvent&) {
    // A command writes them itself, first thing.
    if (m_commandGuard.running()) return;
    if (m_workflow->retryUnwritten()) m_journalRetry.Stop();
    // The cells only: the operator's selection stays.
    const std::vector<int>& shownRows = m_worklist.mppsRows();
    for (int row = 0; row < static_cast<int>(shownRows.size()); ++row) {
        if (shownRows[row] == kNoRecord) continue;
        mpps::StepKey key;
        // stepOf also reports the key it answers for, and the redraw uses that one instead of the
        // key built from the row's record.
        const mpps::StepInstance instance =
            m_workflow->stepOf(mpps::stepKeyOf(m_worklist.record(shownRows[row])), &key);
        showStepInRows(key, instance);
    }
}

wxString AppDelegate::statusText() const { return GetStatusBar()->GetStatusText(); }

// Ends a step in the journal without an exchange, in the same two rounds as beginStep: a first
// call without confirmation, then the question, then a call with the state the operator saw. The
// guard is held through the dialog, so no other command can start behind it. True only when the
// step was marked.
bool AppDelegate::endStepLocally(const mpps::StepKey& key) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return false;
    mpps::EndedLocally ended = m_workflow->endLocally(key, nullptr);
    // The texts are built from the key and the journal's instance, because the step need not have
    // a worklist entry any more.
    const mpps::StepTexts texts = mpps::stepTexts(key, ended.shown);
    if (ended.kind == mpps::EndedLocally::Kind::NeedsConfirmation) {
        // Nothing tells the provider: if it still holds the step in
        // progress, it keeps it so. Only the operator can know that this
        // is right.
        wxMessageDialog ask(
            this,
            wxString::Format(_("Mark step %s of %s as ended locally?\n\nNothing is sent to the "
                               "MPPS provider. If it still holds the step in progress, it keeps "
                               "it so, and this program can no longer end it."),
                             texts.spsId, texts.patientName),
            _("Mark ended locally"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        if (ask.ShowModal() != wxID_YES) {
            showStatus(wxString::Format(_("Step %s of %s was left %s"), texts.spsId,
                                        texts.patientName, stateText(key, ended.shown)));
            return false;
        }
        // Taken from the answer the question was based on; ended itself is replaced by the next
        // call.
        const mpps::StepInstance confirmedFor = ended.shown;
        ended = m_workflow->endLocally(key, &confirmedFor);
    }
    // Reached by every path except the operator's no, so a step that turned out to be in another
    // state is redrawn too.
    showStepInRows(key, ended.shown);
    switch (ended.refusal) {
    case mpps::Refusal::None: break;
    // Answered here and not by refusalWords, whose text for this case would speak of a command
    // being refused, while this action is none of the three.
    case mpps::Refusal::State:
        showStatus(wxString::Format(_("Step %s of %s is already %s"), texts.spsId,
                                    texts.patientName, mpps::stateLabel(ended.shown.state)));
        return false;
    case mpps::Refusal::JournalUnwritable:
        std::cerr << "MPPS journal not written: " << ended.journalProblem << '\n';
        showStatus(wxString::Format(_("Step %s of %s was not marked: the MPPS journal cannot be "
                                      "written: %s"),
                                    texts.spsId, texts.patientName,
                                    wxString::FromUTF8(ended.journalProblem.c_str())));
        return false;
    // Complete merely fills the parameter: refusalWords looks at the command only for None and
    // State, and both are handled above.
    default:
        showStatus(refusalWords(ended.refusal, mpps::StepCommand::Complete, texts, ended.shown,
                                ended.journalProblem));
        return false;
    }
    showStatus(wxString::Format(_("Step %s of %s ended locally; nothing was sent to the MPPS "
                                  "provider"),
                                texts.spsId, texts.patientName));
    return true;
}

// Writes the UID to column 1 and the state to column 2 of the matching rows. It relies on grid row
// n belonging to entry n of mppsRows, so the two must be filled in the same order. A step that no
// row shows changes no cell.
void AppDelegate::showStepInRows(const mpps::StepKey& key, const mpps::StepInstance& instance) {
    // Every row that shows the step, not a row number taken before the
    // exchange: the rows may have changed meanwhile.
    const std::vector<int>& shownRows = m_worklist.mppsRows();
    for (int row = 0; row < static_cast<int>(shownRows.size()); ++row) {
        const int shown = shownRows[row];
        // kNoRecord is tested first because it is no index that record() could be given. The match
        // goes through keyNames and not ==, so whether a key stands for a row is decided in one
        // place.
        if (shown == kNoRecord || !mpps::keyNames(key, mpps::stepKeyOf(m_worklist.record(shown))))
            continue;
        m_gridMPPS->SetCellValue(row, 1, fromLocal8(instance.sopInstanceUid));
        m_gridMPPS->SetCellValue(row, 2, stateText(key, instance));
    }
    // Done once after the loop, as a UID or label just written may be wider than its column; true
    // also makes the new widths the minimum.
    m_gridMPPS->AutoSizeColumns(true);
}

// Creates the workflow, which the other methods here use without testing for it, so this must run
// before any of them. It then sums up in one status line what the journal left over from earlier
// runs. The retry timer is only prepared; a failed write starts it.
void AppDelegate::loadMppsInstances() {
    m_mppsDirectory = std::string(wxStandardPaths::Get().GetUserDataDir().utf8_str());
    m_workflow = std::make_unique<mpps::StepWorkflow>(m_mppsDirectory);
    m_journalRetry.SetOwner(this);
    // Bound after SetOwner because the handler is tied to the timer's ID, which keeps the events
    // of other timers away from it.
    Bind(wxEVT_TIMER, &AppDelegate::OnJournalRetry, this, m_journalRetry.GetId());
    const mpps::LoadedSteps& loaded = m_workflow->loaded();
    const mpps::InstanceTable& steps = m_workflow->steps();
    for (const std::string& problem : loaded.problems)
        std::cerr << "MPPS journal: " << problem << '\n';
    for (const std::string& aside : loaded.setAsidePaths)
        std::cerr << "MPPS journal: set aside as " << aside << '\n';
    wxString damaged;
    // The console gets each problem and each path, the status line just the number: two problems
    // give "; 2 damaged records of the MPPS journal were set aside".
    if (!loaded.problems.empty()) {
        damaged = wxString::Format(
            wxPLURAL("; %d damaged record of the MPPS journal was set aside",
                     "; %d damaged records of the MPPS journal were set aside",
                     static_cast<int>(loaded.problems.size())),
            static_cast<int>(loaded.problems.size()));
    }
    const int open = static_cast<int>(mpps::countOpen(steps));
    const int uncertain = static_cast<int>(mpps::countUncertain(steps));
    // With 3 steps open and 1 uncertain the line reads "3 MPPS steps are still in progress, 1 of
    // them uncertain; see Worklist > Performed Steps". With none open the plural form is not
    // consulted.
    wxString text = open == 0 ? _("No MPPS step is in progress")
                              : wxString::Format(wxPLURAL("%d MPPS step is still in progress",
                                                          "%d MPPS steps are still in progress",
                                                          open),
                                                 open);
    if (uncertain > 0)
        text += wxString::Format(wxPLURAL(", %d of them uncertain", ", %d of them uncertain",
                                          uncertain),
                                 uncertain);
    // Steps that left the worklist are only reached from there.
    if (open > 0) text += _("; see Worklist > Performed Steps");
    showStatus(text + damaged);
}
