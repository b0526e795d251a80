// SPDX-License-Identifier: Apache-2.0
#include "performedstepswindow.h"

#include "AppDelegate.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstddef>

const char* const PerformedStepsWindow::kName = "performedSteps";

PerformedStepsWindow::PerformedStepsWindow(AppDelegate& app)
    : wxDialog(&app, wxID_ANY, _("Performed Steps"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, kName),
      m_app(app) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_grid = new wxGrid(this, wxID_ANY);
    const std::vector<wxString> labels = performedsteps::columnLabels();
    m_grid->CreateGrid(0, static_cast<int>(labels.size()), wxGrid::wxGridSelectRows);
    for (std::size_t col = 0; col < labels.size(); ++col)
        m_grid->SetColLabelValue(static_cast<int>(col), labels[col]);
    m_grid->EnableEditing(false);
    m_grid->HideRowLabels();
    m_grid->SetMinSize(wxSize(640, 200));
    column->Add(m_grid, 1, wxEXPAND | wxALL, 8);

    m_outcome = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    column->Add(m_outcome, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* complete = new wxButton(this, ID_STEP_COMPLETE, _("Complete"));
    complete->SetToolTip(_("N-SET COMPLETED"));
    auto* abort = new wxButton(this, ID_STEP_ABORT, _("Abort"));
    abort->SetToolTip(_("N-SET DISCONTINUED"));
    auto* local = new wxButton(this, ID_STEP_END_LOCALLY, _("Mark ended locally"));
    local->SetToolTip(_("Nothing is sent: for a step the MPPS provider no longer knows"));
    buttons->Add(complete, 0, wxRIGHT, 8);
    buttons->Add(abort, 0, wxRIGHT, 8);
    buttons->Add(local, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CLOSE, _("Close")));
    column->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(column);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { act(performedsteps::Action::Complete); },
         ID_STEP_COMPLETE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { act(performedsteps::Action::Abort); },
         ID_STEP_ABORT);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { act(performedsteps::Action::EndLocally); },
         ID_STEP_END_LOCALLY);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
    for (const int id : {ID_STEP_COMPLETE, ID_STEP_ABORT, ID_STEP_END_LOCALLY})
        Bind(wxEVT_UPDATE_UI, &PerformedStepsWindow::OnUpdateButton, this, id);
    // Hidden, never destroyed while the main window lives: a command
    // started from here may still be running when the operator closes it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
}

const performedsteps::Step* PerformedStepsWindow::selected() const {
    const wxArrayInt rows = m_grid->GetSelectedRows();
    if (rows.IsEmpty() || rows[0] < 0 || static_cast<std::size_t>(rows[0]) >= m_steps.size())
        return nullptr;
    return &m_steps[static_cast<std::size_t>(rows[0])];
}

void PerformedStepsWindow::refresh() {
    const performedsteps::Step* was = selected();
    const mpps::StepKey wasKey = was != nullptr ? was->key : mpps::StepKey();
    const bool hadSelection = was != nullptr;
    m_steps = performedsteps::listedSteps(m_app.readJournal());
    for (performedsteps::Step& step : m_steps) step.unwritten = m_app.stepUnwritten(step.key);
    m_grid->ClearSelection();
    if (m_grid->GetNumberRows() > 0) m_grid->DeleteRows(0, m_grid->GetNumberRows());
    m_grid->AppendRows(static_cast<int>(m_steps.size()));
    for (std::size_t row = 0; row < m_steps.size(); ++row) {
        const std::vector<wxString> cells = performedsteps::rowTexts(m_steps[row]);
        for (std::size_t col = 0; col < cells.size(); ++col)
            m_grid->SetCellValue(static_cast<int>(row), static_cast<int>(col), cells[col]);
        if (hadSelection && m_steps[row].key == wasKey) m_grid->SelectRow(static_cast<int>(row));
    }
    m_grid->AutoSizeColumns(false);
}

void PerformedStepsWindow::act(performedsteps::Action action) {
    const performedsteps::Step* step = selected();
    if (step == nullptr) {
        m_outcome->SetLabel(_("Select a step first"));
        return;
    }
    // A copy: the list is read again while the command runs.
    const mpps::StepKey key = step->key;
    switch (action) {
    case performedsteps::Action::Complete:
        m_app.endJournalStep(mpps::StepCommand::Complete, key);
        break;
    case performedsteps::Action::Abort: m_app.endJournalStep(mpps::StepCommand::Abort, key); break;
    case performedsteps::Action::EndLocally: m_app.endStepLocally(key); break;
    }
    m_outcome->SetLabel(m_app.statusText());
    refresh();
}

void PerformedStepsWindow::OnUpdateButton(wxUpdateUIEvent& event) {
    const performedsteps::Action action =
        event.GetId() == ID_STEP_COMPLETE ? performedsteps::Action::Complete
        : event.GetId() == ID_STEP_ABORT  ? performedsteps::Action::Abort
                                          : performedsteps::Action::EndLocally;
    const performedsteps::Step* step = selected();
    event.Enable(!m_app.commandRunning() && step != nullptr &&
                 performedsteps::actionAllowed(action, step->instance.state));
}

void PerformedStepsWindow::fitToScreen() {
    // Every column when the screen has room for them, else as wide as the
    // screen (the grid then scrolls); never taller than the screen.
    const int display = wxDisplay::GetFromWindow(&m_app);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display))
                            .GetClientArea();
    const int wanted = m_grid->GetColLabelSize() + 10 * m_grid->GetDefaultRowSize();
    m_grid->SetMinSize(wxSize(m_grid->GetBestSize().GetWidth(), wanted));
    wxSize size = GetSizer()->ComputeFittingWindowSize(this);
    size.SetWidth(std::min(size.GetWidth(), area.GetWidth() - 40));
    size.SetHeight(std::min(size.GetHeight(), area.GetHeight() - 80));
    m_grid->SetMinSize(wxSize(320, 120));
    SetSize(size);
    CentreOnParent();
}

namespace performedsteps {

PerformedStepsWindow* showWindow(AppDelegate& app) {
    auto* window = dynamic_cast<PerformedStepsWindow*>(
        wxWindow::FindWindowByName(PerformedStepsWindow::kName, &app));
    const bool made = window == nullptr;
    if (made) window = new PerformedStepsWindow(app);
    window->refresh();
    if (made) window->fitToScreen();
    window->Show();
    window->Raise();
    return window;
}

}  // namespace performedsteps
