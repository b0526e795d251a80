// SPDX-License-Identifier: Apache-2.0
// What Start, Complete and Abort share: the step of the selected MPPS row,
// the checks before sending, and the MPPS journal.
#include "AppDelegate.h"

#include "mppsdata.h"
#include "mppsjournal.h"
#include "peer.h"
#include "settings.h"
#include "steptexts.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <ctime>
#include <iostream>

namespace {

const char* commandName(mpps::StepCommand command) {
    switch (command) {
    case mpps::StepCommand::Start: return "Start";
    case mpps::StepCommand::Complete: return "Complete";
    case mpps::StepCommand::Abort: break;
    }
    return "Abort";
}

}  // namespace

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

bool AppDelegate::stepAllows(mpps::StepCommand command, int record) const {
    return mpps::allowed(
        command, mpps::instanceOf(m_mppsInstances, mpps::stepKeyOf(m_worklist.record(record))).state);
}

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

bool AppDelegate::stateAllows(mpps::StepCommand command, const mpps::StepTexts& texts,
                              const mpps::StepInstance& instance) {
    if (mpps::allowed(command, instance.state)) return true;
    const wxString why = mpps::refusalText(command, instance, texts);
    std::cerr << commandName(command) << " refused: " << why.utf8_str().data() << '\n';
    showStatus(why);
    return false;
}

AppDelegate::StepSubject AppDelegate::subjectOf(const WLSCU::rpResults& record) {
    return StepSubject{mpps::stepKeyOf(record), mpps::stepTexts(record), &record};
}

namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

}  // namespace

bool AppDelegate::beginStep(mpps::StepCommand command, const StepSubject& subject,
                            StepRequest& request) {
    const mpps::StepTexts& texts = subject.texts;
    const WLSCU::rpResults* record = subject.record;
    auto refuse = [&](const wxString& why) {
        std::cerr << commandName(command) << " refused: " << utf8(why) << '\n';
        showStatus(why);
        return false;
    };
    // The Study Instance UID is Type 1 in the Scheduled Step Attributes,
    // and without it two patients' steps "1" of procedure "1" are one.
    if (command == mpps::StepCommand::Start && record != nullptr &&
        record->StudyInstanceUID.empty())
        return refuse(wxString::Format(
            _("Step %s of %s cannot be started: its worklist entry has no Study Instance UID"),
            texts.spsId, texts.patientName));
    if (record != nullptr && mpps::isAmbiguous(m_worklist.records(), *record))
        return refuse(wxString::Format(
            _("Step %s of %s is ambiguous: another worklist entry names the same step under "
              "another patient name"),
            texts.spsId, texts.patientName));

    const mpps::StepKey& recordKey = subject.key;
    readJournal();
    mpps::StepKey key;
    const mpps::StepInstance seen = mpps::instanceOf(m_mppsInstances, recordKey, &key);
    showStepInRows(key, seen);
    // An old key names every step that agrees on study, procedure and step;
    // a step taken from the journal is named by the key it was recorded under.
    if (key.oldKey && record != nullptr)
        for (const WLSCU::rpResults& other : m_worklist.records())
            if (mpps::keyNames(key, mpps::stepKeyOf(other)) && !(mpps::stepKeyOf(other) == recordKey))
                return refuse(wxString::Format(
                    _("Step %s of %s is ambiguous: it was recorded by an older version under its "
                      "study, procedure and step only, which another worklist entry shares"),
                    texts.spsId, texts.patientName));
    if (!stateAllows(command, texts, seen)) return false;

    // Where the provider made the UID and its answer was lost, only the
    // operator can take the risk of a second instance.
    if (seen.state == mpps::StepState::StartUncertain && !seen.uidByProgram) {
        const wxString question = wxString::Format(
            _("The answer to the earlier Start of step %s of %s was lost, and only that answer "
              "held the UID the MPPS provider gave the step. If the provider created it, a new "
              "Start creates a second, duplicate MPPS instance for the same step.\n\n"
              "Start the step again?"),
            texts.spsId, texts.patientName);
        wxMessageDialog ask(this, question, _("Start"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
        if (ask.ShowModal() != wxID_YES)
            return refuse(wxString::Format(
                _("Step %s of %s was not started again: its earlier Start is still uncertain"),
                texts.spsId, texts.patientName));
    }

    const std::int64_t now = std::time(nullptr);
    const bool uidByProgram = settings::read(settings::sopInstanceUidByScu);
    const mpps::JournalWrite written = mpps::writeJournal(
        m_mppsDirectory, m_mppsInstances,
        [&](const mpps::InstanceTable& steps, mpps::StepKey& lineKey,
            mpps::StepInstance& line) {
            request.before = mpps::instanceOf(steps, recordKey, &lineKey);
            request.key = lineKey;
            // Another instance acted on the step meanwhile.
            if (request.before.state != seen.state) return false;
            line = request.before;
            if (record != nullptr) {
                const mpps::StepInstance described = mpps::describedInstance(*record);
                line.patientName = described.patientName;
                line.requestedProcedureDescription = described.requestedProcedureDescription;
                line.spsDescription = described.spsDescription;
                line.specificCharacterSet = described.specificCharacterSet;
            }
            line.state = mpps::uncertainState(command);
            line.changed = now;
            if (command == mpps::StepCommand::Start) {
                // A settling Start sends the program's UID again.
                if (!(seen.state == mpps::StepState::StartUncertain && seen.uidByProgram)) {
                    line.uidByProgram = uidByProgram;
                    line.sopInstanceUid = uidByProgram ? mpps::newSopInstanceUid() : "";
                    line.started = now;
                }
                line.seriesInstanceUid.clear();
            } else if (!mpps::isUncertain(seen.state) || line.seriesInstanceUid.empty()) {
                // One Performed Series per ending: a retry sends the same.
                line.seriesInstanceUid = mpps::newSeriesInstanceUid();
            }
            return true;
        });
    if (!written.decided) {
        m_mppsInstances = written.steps;
        const mpps::StepInstance changed = mpps::instanceOf(m_mppsInstances, recordKey, &key);
        showStepInRows(key, changed);
        return stateAllows(command, texts, changed) &&
               refuse(wxString::Format(_("Step %s of %s changed meanwhile; try again"),
                                       texts.spsId, texts.patientName));
    }
    request.command = command;
    request.sent = written.steps.at(request.key);
    if (!written.written) {
        const wxString problem = wxString::FromUTF8(written.problem.c_str());
        std::cerr << "MPPS journal not written: " << written.problem << '\n';
        // Without its line, a lost answer would leave no trace of the
        // started step; an ending still goes out, it only loses its record.
        if (command == mpps::StepCommand::Start)
            return refuse(wxString::Format(_("Start refused: the MPPS journal cannot be written: %s"),
                                           problem));
        request.journalWarning =
            wxString::Format(_("; the MPPS journal could not be written: %s"), problem);
    }
    m_mppsInstances = written.steps;
    showStepInRows(request.key, request.sent);
    return true;
}

wxString AppDelegate::finishStep(const StepRequest& request, const mpps::StepInstance& after) {
    const mpps::JournalWrite written = mpps::writeJournal(
        m_mppsDirectory, m_mppsInstances,
        [&](const mpps::InstanceTable&, mpps::StepKey& key, mpps::StepInstance& line) {
            key = request.key;
            line = after;
            return true;
        });
    m_mppsInstances = written.steps;
    showStepInRows(request.key, after);
    if (written.written) return request.journalWarning;
    std::cerr << "MPPS journal not written: " << written.problem << '\n';
    return wxString::Format(_("; the MPPS journal could not be written: %s"),
                            wxString::FromUTF8(written.problem.c_str()));
}

const mpps::InstanceTable& AppDelegate::readJournal() {
    m_mppsInstances = mpps::writeJournal(m_mppsDirectory, m_mppsInstances,
                                         [](const mpps::InstanceTable&, mpps::StepKey&,
                                            mpps::StepInstance&) { return false; })
                          .steps;
    return m_mppsInstances;
}

wxString AppDelegate::statusText() const { return GetStatusBar()->GetStatusText(); }

bool AppDelegate::endStepLocally(const mpps::StepKey& key) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return false;
    const mpps::InstanceTable& steps = readJournal();
    const auto found = steps.find(key);
    if (found == steps.end()) {
        showStatus(_("The step is no longer in the MPPS journal"));
        return false;
    }
    const mpps::StepInstance seen = found->second;
    const mpps::StepTexts texts = mpps::stepTexts(key, seen);
    if (!mpps::isOpen(seen.state)) {
        showStatus(wxString::Format(_("Step %s of %s is already %s"), texts.spsId,
                                    texts.patientName, mpps::stateLabel(seen.state)));
        return false;
    }
    // Nothing tells the provider: if it still holds the step in progress,
    // it keeps it so. Only the operator can know that this is right.
    wxMessageDialog ask(
        this,
        wxString::Format(_("Mark step %s of %s as ended locally?\n\nNothing is sent to the MPPS "
                           "provider. If it still holds the step in progress, it keeps it so, and "
                           "this program can no longer end it."),
                         texts.spsId, texts.patientName),
        _("Mark ended locally"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    if (ask.ShowModal() != wxID_YES) {
        showStatus(wxString::Format(_("Step %s of %s was left %s"), texts.spsId, texts.patientName,
                                    mpps::stateLabel(seen.state)));
        return false;
    }
    const std::int64_t now = std::time(nullptr);
    mpps::StepInstance after;
    const mpps::JournalWrite written = mpps::writeJournal(
        m_mppsDirectory, m_mppsInstances,
        [&](const mpps::InstanceTable& current, mpps::StepKey& lineKey, mpps::StepInstance& line) {
            const auto latest = current.find(key);
            // Another instance acted on the step while the question was open.
            if (latest == current.end() || latest->second.state != seen.state) return false;
            lineKey = key;
            line = latest->second;
            line.state = mpps::StepState::EndedLocally;
            line.changed = now;
            after = line;
            return true;
        });
    m_mppsInstances = written.steps;
    if (!written.decided) {
        showStatus(wxString::Format(_("Step %s of %s changed meanwhile; try again"), texts.spsId,
                                    texts.patientName));
        return false;
    }
    if (!written.written) {
        std::cerr << "MPPS journal not written: " << written.problem << '\n';
        showStatus(wxString::Format(_("Step %s of %s was not marked: the MPPS journal cannot be "
                                      "written: %s"),
                                    texts.spsId, texts.patientName,
                                    wxString::FromUTF8(written.problem.c_str())));
        return false;
    }
    showStepInRows(key, after);
    showStatus(wxString::Format(_("Step %s of %s ended locally; nothing was sent to the MPPS "
                                  "provider"),
                                texts.spsId, texts.patientName));
    return true;
}

void AppDelegate::showStepInRows(const mpps::StepKey& key, const mpps::StepInstance& instance) {
    // Every row that shows the step, not a row number taken before the
    // exchange: the rows may have changed meanwhile.
    const std::vector<int>& shownRows = m_worklist.mppsRows();
    for (int row = 0; row < static_cast<int>(shownRows.size()); ++row) {
        const int shown = shownRows[row];
        if (shown == kNoRecord || !mpps::keyNames(key, mpps::stepKeyOf(m_worklist.record(shown))))
            continue;
        m_gridMPPS->SetCellValue(row, 1, fromLocal8(instance.sopInstanceUid));
        m_gridMPPS->SetCellValue(row, 2, mpps::stateLabel(instance.state));
    }
    m_gridMPPS->AutoSizeColumns(true);
}

void AppDelegate::loadMppsInstances() {
    m_mppsDirectory = std::string(wxStandardPaths::Get().GetUserDataDir().utf8_str());
    mpps::LoadedSteps loaded = mpps::loadSteps(m_mppsDirectory, std::time(nullptr));
    m_mppsInstances = std::move(loaded.table);
    for (const std::string& problem : loaded.problems)
        std::cerr << "MPPS journal: " << problem << '\n';
    for (const std::string& aside : loaded.setAsidePaths)
        std::cerr << "MPPS journal: set aside as " << aside << '\n';
    wxString damaged;
    if (!loaded.problems.empty()) {
        damaged = wxString::Format(
            wxPLURAL("; %d damaged record of the MPPS journal was set aside",
                     "; %d damaged records of the MPPS journal were set aside",
                     static_cast<int>(loaded.problems.size())),
            static_cast<int>(loaded.problems.size()));
    }
    const int open = static_cast<int>(mpps::countOpen(m_mppsInstances));
    const int uncertain = static_cast<int>(mpps::countUncertain(m_mppsInstances));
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
