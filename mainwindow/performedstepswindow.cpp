// SPDX-License-Identifier: Apache-2.0
#include "performedstepswindow.h"

#include "AppDelegate.h"
#include "gridtab.h"
#include "placement.h"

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
    // The grid is one stop on the way to the commands: Tab leaves it, the
    // arrow keys move between the steps.
    tabLeavesGrid(*m_grid);
    m_grid->SetMinSize(wxSize(640, 200));
    column->Add(m_grid, 1, wxEXPAND | wxALL, 8);

    m_outcome = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    column->Add(m_outcome, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The main window's keys for the same commands; Close has none, Esc
    // closes (its Alt+C would be Complete's).
    auto* complete = new wxButton(this, ID_STEP_COMPLETE, _("&Complete"));
    complete->SetToolTip(_("N-SET COMPLETED"));
    auto* abort = new wxButton(this, ID_STEP_ABORT, _("&Abort"));
    abort->SetToolTip(_("N-SET DISCONTINUED"));
    auto* local = new wxButton(this, ID_STEP_END_LOCALLY, _("Mark ended &locally"));
    local->SetToolTip(_("Nothing is sent: for a step the MPPS provider no longer knows"));
    buttons->Add(complete, 0, wxRIGHT, 8);
    buttons->Add(abort, 0, wxRIGHT, 8);
    buttons->Add(local, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    // Not the stock close button: the toolkit would give it Alt+C.
    buttons->Add(new wxButton(this, ID_STEP_CLOSE, _("Close")));
    column->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(column);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { act(performedsteps::Action::Complete); },
         ID_STEP_COMPLETE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { act(performedsteps::Action::Abort); },
         ID_STEP_ABORT);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { act(performedsteps::Action::EndLocally); },
         ID_STEP_END_LOCALLY);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, ID_STEP_CLOSE);
    SetEscapeId(ID_STEP_CLOSE);
    // The row of the cell cursor is the selected step, so that the
    // keyboard's position is always the highlighted row the commands act on.
    m_grid->Bind(wxEVT_GRID_SELECT_CELL, [this](wxGridEvent& event) {
        event.Skip();
        if (event.GetRow() >= 0) m_grid->SelectRow(event.GetRow());
    });
    m_grid->GetGridWindow()->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        showCurrentRow();
    });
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
        if (hadSelection && m_steps[row].key == wasKey) {
            m_grid->SetGridCursor(static_cast<int>(row), 0);
            m_grid->SelectRow(static_cast<int>(row));
        }
    }
    m_grid->AutoSizeColumns(false);
    if (m_grid->HasFocus() || m_grid->GetGridWindow()->HasFocus()) showCurrentRow();
}

void PerformedStepsWindow::showCurrentRow() {
    if (m_grid->GetNumberRows() == 0) return;
    int row = m_grid->GetGridCursorRow();
    if (row < 0 || row >= m_grid->GetNumberRows()) {
        row = 0;
        m_grid->SetGridCursor(row, 0);
    }
    if (!m_grid->IsInSelection(row, 0)) m_grid->SelectRow(row);
    m_grid->MakeCellVisible(row, 0);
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
    // The button pressed may allow nothing for the ended step: the keys go
    // on in the list, on the same step.
    if (IsShown()) m_grid->SetFocus();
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
    // Centred on a main window partly off the screen (or under a panel)
    // it would be out of reach.
    SetSize(insideWorkArea(GetRect(), area));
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
    // The keys start in the list, on a highlighted step.
    window->grid()->SetFocus();
    return window;
}

}  // namespace performedsteps
