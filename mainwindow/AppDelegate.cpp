// SPDX-License-Identifier: Apache-2.0
#include "AppDelegate.h"
#include "gridtab.h"

#include "accessible.h"
#include "gridstyle.h"
#include "placement.h"
#include "settings.h"
#include "worklistmenu.h"

#include <vector>

#include <wx/accel.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/intl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

// At start-up no field may look as if its text were about to be
// overwritten. Adding the first peer page showed it, and the toolkit gave
// the shown page the focus: its first field took it and selected all its
// text. The time picker marks the part that its arrows change (it marks it
// again when it gets the focus).
void clearSelections(wxWindow& parent) {
    for (wxWindow* child : parent.GetChildren()) {
        if (auto* field = dynamic_cast<wxTextCtrl*>(child)) field->SelectNone();
        clearSelections(*child);
    }
}

}  // namespace

const wxString table3State[4] = {
    wxString(),
    _("in progress"),
    _("completed"),
    _("discontinued"),
};

AppDelegate::AppDelegate(wxWindow* parent)
    : AppDelegateBase(parent, wxID_ANY, _("zenti-wl-scu"), wxDefaultPosition,
                      wxSize(819, 725),
                      wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL),
      // Posted: the command's handler is still on the stack when the
      // guard lets the close through.
      m_commandGuard([this] { CallAfter([this] { Close(true); }); },
                     // The window takes input again as soon as the command
                     // is over, not at the next idle time.
                     [this] { m_exchangeWatch->commandEnded(); }) {
    auto* menuFile = new wxMenu();
    appendMenuItem(menuFile, ID_RECENT_MESSAGES,
                   wxString(_("Recent &Messages...")) + wxT("\tCtrl+M"));
    Bind(wxEVT_MENU, &AppDelegate::OnRecentMessages, this, ID_RECENT_MESSAGES);
    appendMenuItem(menuFile, wxID_EXIT, wxT("&Quit"));
    Bind(wxEVT_MENU, &AppDelegate::OnQuit, this, wxID_EXIT);
    m_menubar->Insert(0, menuFile, _("&File"));

    appendMenuItem(m_menuHelp, ID_CHECK_UPDATES, _("Check for updates"));
    Bind(wxEVT_MENU, &AppDelegate::OnMenuSelection, this, ID_CHECK_UPDATES,
         ID_CHECK_UPDATES + 2);

    showSortingColumn(*m_gridRP);
    showSortingColumn(*m_gridSPS);
    showSelectionAs(*m_gridRP, wxColour(0, 255, 255));
    showSelectionAs(*m_gridSPS, wxColour(0, 255, 255));
    showSelectionAs(*m_gridMPPS, wxColour(255, 255, 0));

    // The worklist grid fills the window: its last column takes what the
    // others leave.
    int width = m_gridRP->GetRowLabelSize();
    const int columns = m_gridRP->GetNumberCols();
    for (int col = 0; col + 1 < columns; ++col) {
        m_gridRP->AutoSizeColumn(col, true);
        width += m_gridRP->GetColSize(col);
    }
    if (columns > 0)
        m_gridRP->SetColSize(columns - 1, GetClientSize().GetWidth() - width - 1);

    m_textScuAet->SetValue(wxT("DUZAZURORU"));
    restorePeer(PeerRole::Worklist, m_textWlAet, m_textWlHost, m_textWlPort, m_textScuAet);
    restorePeer(PeerRole::Mpps, m_textMppsAet, m_textMppsHost, m_textMppsPort, m_textScuAet);
    showProfiles();
    m_choiceProfile->Bind(wxEVT_CHOICE, &AppDelegate::OnProfileChoice, this);
    Bind(wxEVT_BUTTON, &AppDelegate::OnProfileSave, this, ID_PROFILE_SAVE);
    Bind(wxEVT_BUTTON, &AppDelegate::OnProfileRename, this, ID_PROFILE_RENAME);
    Bind(wxEVT_BUTTON, &AppDelegate::OnProfileDelete, this, ID_PROFILE_DELETE);

    // A verification tells about the fields it used, not about new ones.
    for (wxTextCtrl* field : {m_textWlAet, m_textWlHost, m_textWlPort})
        field->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            clearVerifyResult(m_labelWlResult);
            event.Skip();
        });
    for (wxTextCtrl* field : {m_textMppsAet, m_textMppsHost, m_textMppsPort})
        field->Bind(wxEVT_TEXT,
                    [this](wxCommandEvent& event) {
                        clearVerifyResult(m_labelMppsResult);
                        event.Skip();
                    });
    m_textScuAet->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        clearVerifyResult(m_labelWlResult);
        clearVerifyResult(m_labelMppsResult);
        event.Skip();
    });

    // Typing a filter and pressing Enter queries, as the Query button does.
    for (wxTextCtrl* filter : {m_textStation, m_textModality, m_textPatientName,
                               m_textPatientId, m_textAccessionNumber})
        filter->Bind(wxEVT_KEY_DOWN, &AppDelegate::OnFilterKey, this);

    m_gridRP->SetSelectionMode(wxGrid::wxGridSelectRows);
    m_gridSPS->SetSelectionMode(wxGrid::wxGridSelectRows);

    m_gridSPS->AutoSizeColumns(true);
    m_gridMPPS->AutoSizeColumns(true);
    m_gridMPPS->SetColSize(2, 120);

    // Failures of the commands must be visible, not only on the console.
    CreateStatusBar(1);
    // Screen readers read the lists and every outcome.
    accessible::exposeStatusBar(*GetStatusBar());
    accessible::exposeGrid(*m_gridRP, _("Worklist"));
    accessible::exposeGrid(*m_gridSPS, _("Scheduled procedure steps"));
    accessible::exposeGrid(*m_gridMPPS, _("Performed procedure steps"));
    // Names nobody set would go out empty (or as placeholders) unseen: a
    // field of its own says so while it holds (Preferences may change it).
    showNamesNotice();
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        if (event.GetActive()) showNamesNotice();
        event.Skip();
    });

    for (wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS}) {
        grid->Bind(wxEVT_KEY_DOWN, [this, grid](wxKeyEvent& event) { OnGridKeyDown(*grid, event); });
        tabLeavesGrid(*grid);
    }
    for (wxGrid* grid : {m_gridRP, m_gridSPS}) {
        // A second click soon after the first arrives as a double click.
        for (const auto type : {wxEVT_GRID_LABEL_LEFT_CLICK, wxEVT_GRID_LABEL_LEFT_DCLICK})
            grid->Bind(type, &AppDelegate::OnGridLabelLeftClick, this);
    }

    loadMppsInstances();
    for (const int id : {ID_START, ID_COMPLETE, ID_ABORT}) {
        Bind(wxEVT_UPDATE_UI, &AppDelegate::OnStepButtonUpdate, this, id);
        Bind(wxEVT_BUTTON, &AppDelegate::OnStepCommand, this, id);
    }

    wxAcceleratorEntry keys[] = {
        wxAcceleratorEntry(wxACCEL_NORMAL, WXK_F5, ID_REPEAT_QUERY),
        wxAcceleratorEntry(wxACCEL_CTRL, 'T', ID_TODAY),
    };
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(keys), keys));
    Bind(wxEVT_MENU, &AppDelegate::OnRepeatQuery, this, ID_REPEAT_QUERY);
    Bind(wxEVT_MENU, &AppDelegate::OnToday, this, ID_TODAY);

    m_exchangeWatch = std::make_unique<ExchangeWatch>(
        *this, std::vector<wxWindow*>{m_buttonQuery, m_buttonWlEcho, m_buttonMppsEcho,
                                      m_buttonNCreate, m_buttonComplete, m_buttonAbort});
    // Bound after the watch, so it is asked first.
    Bind(wxEVT_CLOSE_WINDOW, &AppDelegate::OnCloseWindow, this);

    worklistmenu::addWorklistMenu(*this);
    fitToWorkArea();
    // The first keystroke belongs in a filter, not over the provider's AE
    // title.
    m_textStation->SetFocus();
    clearSelections(*this);
}

// Smaller than the sizer's minimum, the sizer would draw controls over each
// other or leave them outside the window; larger than the screen's work
// area, the buttons at the bottom would be out of reach.
void AppDelegate::fitToWorkArea() {
    const wxSize minimumClient = GetSizer()->ComputeFittingClientSize(this);
    SetMinClientSize(minimumClient);

    // As wide as the grids' columns and as tall as it takes to show every
    // row the worklist grid was created with, if the screen allows.
    int gridsWidth = 0;
    for (const wxGrid* grid : {m_gridRP, m_gridSPS, m_gridMPPS})
        gridsWidth = std::max(gridsWidth, grid->GetBestSize().GetWidth() + 2 * kGridBorder);
    const int extraRows = std::max(0, m_gridRP->GetNumberRows() - kMinimumWorklistRows);
    SetClientSize(std::max(minimumClient.GetWidth(), gridsWidth),
                  minimumClient.GetHeight() + extraRows * m_gridRP->GetDefaultRowSize());

    int display = wxDisplay::GetFromWindow(this);
    if (display == wxNOT_FOUND) display = 0;
    const wxRect workArea = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    std::vector<wxRect> workAreas;
    for (unsigned n = 0; n < wxDisplay::GetCount(); ++n)
        workAreas.push_back(wxDisplay(n).GetClientArea());
    const Placement placement =
        placeWindow(parseGeometry(settings::read(settings::windowGeometry)), GetSize(),
                    GetMinSize(), workArea, workAreas);
    SetSize(placement.size);
    if (placement.position)
        Move(*placement.position);
    else
        Centre(wxBOTH);
    m_openedAt = GetRect();
}

// Kept only when the operator moved or resized the window: one that was
// left where it opened goes on following the screen it opens on.
void AppDelegate::rememberPlacement() {
    if (IsMaximized() || IsIconized() || IsFullScreen()) return;
    const wxRect rect = GetRect();
    if (rect == m_openedAt) return;
    settings::write(settings::windowGeometry, geometryText(rect));
}

AppDelegate::~AppDelegate() {
    settings::save();
}

void AppDelegate::OnQuit(wxCommandEvent&) { Close(true); }

void AppDelegate::OnCloseWindow(wxCloseEvent& event) {
    if (m_commandGuard.closeNow()) {
        rememberPlacement();
        event.Skip();
        return;
    }
    // Not even a forced close may destroy the window now: the running
    // command's handler still uses it. A network wait gives up at once.
    m_exchangeWatch->cancel();
    if (event.CanVeto()) event.Veto();
    showStatus(_("The window closes when the running command has ended"));
}

void AppDelegate::OnFilterKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.HasAnyModifiers() ||
        !m_buttonQuery->IsEnabled()) {
        event.Skip();
        return;
    }
    wxCommandEvent query(wxEVT_BUTTON, ID_QUERY);
    query.SetEventObject(m_buttonQuery);
    m_buttonQuery->GetEventHandler()->ProcessEvent(query);
}

// A click selects the row under the mouse, which drives the drill-down
// (and, in the MPPS grid, picks the step that the commands act on).
// A key without Shift only moves the cursor (and clears the selection), so
// after such a key the cursor's new row is selected here, just as a click
// would have selected it. With Shift the grid extends a selection itself,
// which drives the drill-down like a Shift-click; when there is none (the
// step grid clears its own after each drill-down) the block from the old
// cursor row to the new one is selected here, as a Shift-click selects it.
void AppDelegate::OnGridKeyDown(wxGrid& grid, wxKeyEvent& event) {
    if (chooseCursorRow(grid, event)) return;
    // Ctrl or Shift alone moves nothing: the click it goes with selects.
    const int key = event.GetKeyCode();
    if (key == WXK_CONTROL || key == WXK_SHIFT || key == WXK_ALT || key == WXK_RAW_CONTROL) {
        event.Skip();
        return;
    }
    m_keyMove = !event.ShiftDown()    ? KeyMove{true, -1}
                : !grid.IsSelection() ? KeyMove{true, grid.GetGridCursorRow()}
                                      : KeyMove{};
    event.Skip();  // the grid moves the cursor
    CallAfter([this] { m_keyMove = KeyMove{}; });
}

void AppDelegate::OnGridSelectCell(wxGridEvent& event) {
    wxGrid* grid = event.GetId() == ID_GRID_RP     ? m_gridRP
                   : event.GetId() == ID_GRID_SPS  ? m_gridSPS
                   : event.GetId() == ID_GRID_MPPS ? m_gridMPPS
                                                   : nullptr;
    if (grid == nullptr || !m_keyMove.pending || !event.Selecting()) return;
    const int row = event.GetRow();
    const int anchor = m_keyMove.anchor < 0 ? row : m_keyMove.anchor;
    CallAfter([grid, row, anchor] {
        if (grid->GetGridCursorRow() != row || grid->IsInSelection(row, 0)) return;
        grid->SelectBlock(std::min(anchor, row), 0, std::max(anchor, row),
                          grid->GetNumberCols() - 1);
    });
}

void AppDelegate::showStatus(const wxString& text) { SetStatusText(text, 0); }

void AppDelegate::showNamesNotice() {
    m_namesNotice = settings::placeholderSummary();
    layOutStatusNotes();
}

void AppDelegate::layOutStatusNotes() {
    wxStatusBar* bar = GetStatusBar();
    if (bar == nullptr) return;
    // Beside the outcome, never in place of it: each standing note in a
    // field of its own, wide enough for its text, the field's borders and
    // the size grip.
    std::vector<wxString> notes;
    for (const wxString* note : {&m_earlierNote, &m_namesNotice})
        if (!note->empty()) notes.push_back(*note);
    std::vector<int> widths{-1};
    for (const wxString& note : notes) widths.push_back(bar->GetTextExtent(note).GetWidth() + 48);
    bar->SetFieldsCount(static_cast<int>(widths.size()), widths.data());
    // Not through SetStatusText: the message history keeps outcomes only.
    for (std::size_t i = 0; i < notes.size(); ++i)
        AppDelegateBase::SetStatusText(notes[i], static_cast<int>(i + 1));
    accessible::statusChanged(*bar);
}

void AppDelegate::SetStatusText(const wxString& text, int number) {
    AppDelegateBase::SetStatusText(text, number);
    accessible::statusChanged(*GetStatusBar());
    if (!m_exchangeWatch || !m_exchangeWatch->showingProgress()) m_messageHistory.add(text);
}

void AppDelegate::OnRecentMessages(wxCommandEvent&) {
    const CommandGuard::Scope guarded = m_commandGuard.enter();
    if (!guarded) return;
    wxDialog dialog(this, wxID_ANY, _("Recent Messages"), wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const wxString text = m_messageHistory.messages().empty()
                              ? wxString(_("No messages yet"))
                              : m_messageHistory.text();
    auto* messages = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition,
                                    wxSize(GetClientSize().GetWidth() * 3 / 4, 240),
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    sizer->Add(messages, 1, wxEXPAND | wxALL, 5);
    sizer->Add(dialog.CreateStdDialogButtonSizer(wxCLOSE), 0, wxEXPAND | wxALL, 5);
    dialog.SetSizerAndFit(sizer);
    dialog.SetEscapeId(wxID_CLOSE);
    dialog.SetAffirmativeId(wxID_CLOSE);
    messages->SetFocus();
    messages->SetInsertionPoint(0);
    dialog.ShowModal();
}
