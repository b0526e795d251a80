// What Start, Complete and Abort share: the step of the selected MPPS row,
// the state rules, and the MPPS instance table with its file.
#include "AppDelegate.h"

#include "peer.h"
#include "steptexts.h"

#include <wx/intl.h>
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
    event.Enable(!m_commandGuard.running() &&
                 (record == kNoRecord || stepAllows(command, record)));
}

bool AppDelegate::stateAllows(mpps::StepCommand command, const WLSCU::rpResults& record) {
    const mpps::StepInstance instance =
        mpps::instanceOf(m_mppsInstances, mpps::stepKeyOf(record));
    if (mpps::allowed(command, instance.state)) return true;
    const wxString why = mpps::refusalText(command, instance, mpps::stepTexts(record));
    std::cerr << commandName(command) << " refused: " << why.utf8_str().data() << '\n';
    showStatus(why);
    return false;
}

wxString AppDelegate::recordStep(const WLSCU::rpResults& record,
                                 const mpps::StepInstance& instance) {
    const mpps::StepKey key = mpps::stepKeyOf(record);
    m_mppsInstances[key] = instance;
    // Every row that shows the step, not a row number taken before the
    // exchange: the rows may have changed meanwhile.
    const std::vector<int>& shownRows = m_worklist.mppsRows();
    for (int row = 0; row < static_cast<int>(shownRows.size()); ++row) {
        if (!(mpps::stepKeyOf(m_worklist.record(shownRows[row])) == key)) continue;
        m_gridMPPS->SetCellValue(row, 1, fromLocal8(instance.sopInstanceUid));
        m_gridMPPS->SetCellValue(row, 2, mpps::stateLabel(instance.state));
    }
    m_gridMPPS->AutoSizeColumns(true);
    std::string problem;
    if (mpps::saveTable(m_mppsTablePath, m_mppsInstances, problem)) return wxString();
    std::cerr << "MPPS instance table not saved: " << problem << '\n';
    return wxString::Format(_("; the MPPS instance table could not be saved: %s"),
                            wxString::FromUTF8(problem.c_str()));
}

void AppDelegate::loadMppsInstances() {
    m_mppsTablePath =
        mpps::tableFilePath(std::string(wxStandardPaths::Get().GetUserDataDir().utf8_str()));
    mpps::LoadedTable loaded = mpps::loadTable(m_mppsTablePath, std::time(nullptr));
    m_mppsInstances = std::move(loaded.table);
    if (!loaded.problem.empty()) {
        std::cerr << "MPPS instance table: " << loaded.problem;
        if (!loaded.setAsidePath.empty()) std::cerr << "; set aside as " << loaded.setAsidePath;
        std::cerr << '\n';
        const wxString aside = loaded.setAsidePath.empty()
                                   ? wxString()
                                   : wxString::Format(_("; it was set aside as %s"),
                                                      wxString::FromUTF8(loaded.setAsidePath.c_str()));
        showStatus(wxString::Format(_("The MPPS instance table could not be read: %s%s"),
                                    wxString::FromUTF8(loaded.problem.c_str()), aside));
        return;
    }
    const int inProgress = static_cast<int>(mpps::countInProgress(m_mppsInstances));
    showStatus(inProgress == 0
                   ? _("No MPPS step is in progress")
                   : wxString::Format(wxPLURAL("%d MPPS step is still in progress",
                                               "%d MPPS steps are still in progress",
                                               inProgress),
                                      inProgress));
}
