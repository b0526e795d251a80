// SPDX-License-Identifier: Apache-2.0
#include "AppDelegateBase.h"

#include "accessiblename.h"

#include "gridtable.h"

#include <wx/gbsizer.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/settings.h>

#include <algorithm>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

wxBEGIN_EVENT_TABLE(AppDelegateBase, wxFrame)
    EVT_BUTTON(ID_QUERY, AppDelegateBase::_wxFB_OnQuery)
    EVT_BUTTON(ID_VERIFY, AppDelegateBase::_wxFB_OnVerify)
    EVT_BUTTON(ID_VERIFY, AppDelegateBase::_wxFB_OnVerify)
    EVT_GRID_RANGE_SELECTED(AppDelegateBase::_wxFB_OnGridRangeSelect)
    EVT_GRID_SELECT_CELL(AppDelegateBase::_wxFB_OnGridSelectCell)
    EVT_GRID_RANGE_SELECTED(AppDelegateBase::_wxFB_OnGridRangeSelect)
    EVT_GRID_SELECT_CELL(AppDelegateBase::_wxFB_OnGridSelectCell)
    EVT_BUTTON(ID_START, AppDelegateBase::_wxFB_OnStart)
    EVT_GRID_CELL_RIGHT_CLICK(AppDelegateBase::_wxFB_OnGridCellRightClick)
    EVT_GRID_SELECT_CELL(AppDelegateBase::_wxFB_OnGridSelectCell)
    EVT_BUTTON(ID_COMPLETE, AppDelegateBase::_wxFB_OnComplete)
    EVT_BUTTON(ID_ABORT, AppDelegateBase::_wxFB_OnAbort)
    EVT_MENU(wxID_ABOUT, AppDelegateBase::_wxFB_OnAbout)
    EVT_MENU(wxID_HELP, AppDelegateBase::_wxFB_OnHelp)
    EVT_MENU(ID_VISIT_HOMEPAGE, AppDelegateBase::_wxFB_OnVisitHomepage)
    EVT_MENU(wxID_PREFERENCES, AppDelegateBase::_wxFB_OnPreferences)
wxEND_EVENT_TABLE()

namespace {

// Every pixel of height counts for the window to fit a 1280 x 720 screen
// (and 1366 x 768 under a desktop's panel and title bar): the rows of the
// query group and of the peer pages stand closer than a border of 5 on every
// side would place them, the buttons between the grids use the grids'
// borders as their own, and the grids' rows and column labels are a little
// lower than the toolkit's defaults.
constexpr int kBeside = wxLEFT | wxRIGHT;
constexpr int kRowGap = 2;
constexpr int kColumnLabelHeight = 21;

wxStaticText* makeLabel(wxWindow* parent, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition,
                                   wxDefaultSize, 0);
    label->Wrap(-1);
    return label;
}

wxTextCtrl* makeField(wxWindow* parent, const wxString& value) {
    return new wxTextCtrl(parent, wxID_ANY, value, wxDefaultPosition,
                          wxDefaultSize, 0);
}

wxButton* makeButton(wxWindow* parent, wxWindowID id, const wxString& label,
                     const wxString& tip) {
    auto* button = new wxButton(parent, id, label, wxDefaultPosition,
                                wxDefaultSize, 0);
    button->SetToolTip(tip);
    return button;
}

wxGrid* makeGrid(wxWindow* parent, wxWindowID id, int rows,
                 const wxArrayString& labels, bool editable) {
    auto* grid = new wxGrid(parent, id, wxDefaultPosition, wxDefaultSize, 0);
    grid->SetTable(new GridTextTable(rows, static_cast<int>(labels.size())), true);
    grid->EnableEditing(editable);
    grid->EnableGridLines(true);
    grid->EnableDragGridSize(false);
    grid->SetMargins(0, 0);
    grid->AutoSizeColumns();
    grid->EnableDragColMove(false);
    grid->EnableDragColSize(true);
    for (size_t col = 0; col < labels.size(); ++col)
        grid->SetColLabelValue(static_cast<int>(col), labels[col]);
    grid->SetColLabelSize(kColumnLabelHeight);
    grid->SetColLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    grid->EnableDragRowSize(true);
    grid->SetRowLabelSize(30);
    grid->SetRowLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    grid->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    // The toolkit's default is the text height and 8.
    grid->SetDefaultRowSize(grid->GetCharHeight() + 2, true);
    return grid;
}

// Narrow enough that the grids never decide the window's width: their
// columns scroll.
constexpr int kGridMinWidth = 200;

// The size of a grid that shows its column labels and this many rows, with
// room for a horizontal scroll bar, whatever number of rows it holds.
wxSize sizeShowingRows(const wxGrid& grid, int rows) {
    const int scrollBar = std::max(0, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, &grid));
    return wxSize(kGridMinWidth,
                  grid.GetColLabelSize() + rows * grid.GetDefaultRowSize() + scrollBar);
}

// The step and MPPS grids keep one height: a query with many entries
// scrolls them instead of pushing the worklist grid and the buttons below
// out of the window.
void fixVisibleRows(wxGrid* grid, int rows) {
    const wxSize size = sizeShowingRows(*grid, rows);
    grid->SetMinSize(size);
    grid->SetMaxSize(wxSize(-1, size.GetHeight()));
}

wxArrayString labelsOf(std::initializer_list<const char*> texts) {
    wxArrayString labels;
    for (const char* text : texts) labels.Add(wxGetTranslation(text));
    return labels;
}

// A peer page: AET, host and port fields with their labels, and a Verify
// button with the result of the last verification beside it.
wxPanel* makePeerPage(wxNotebook* notebook, wxStaticText*& labelAet,
                      wxTextCtrl*& textAet, wxStaticText*& labelHost,
                      wxTextCtrl*& textHost, wxStaticText*& labelPort,
                      wxTextCtrl*& textPort, wxButton*& verify, wxStaticText*& result,
                      const wxString& aet, const wxString& host,
                      const wxString& port) {
    auto* panel = new wxPanel(notebook, wxID_ANY, wxDefaultPosition,
                              wxDefaultSize, wxTAB_TRAVERSAL);
    auto* sizer = new wxFlexGridSizer(0, 2, kRowGap, 0);
    sizer->SetFlexibleDirection(wxBOTH);
    sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

    labelAet = makeLabel(panel, _("AET"));
    sizer->Add(labelAet, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);
    textAet = makeField(panel, aet);
    sizer->Add(textAet, 0, kBeside, 5);
    labelHost = makeLabel(panel, _("host"));
    sizer->Add(labelHost, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);
    textHost = makeField(panel, host);
    sizer->Add(textHost, 0, kBeside, 5);
    labelPort = makeLabel(panel, _("port"));
    sizer->Add(labelPort, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);
    textPort = makeField(panel, port);
    sizer->Add(textPort, 0, kBeside, 5);
    verify = makeButton(panel, ID_VERIFY, _("&Verify"), _("C-ECHO"));
    sizer->Add(verify, 0, kBeside, 5);
    // As wide as its longest text from the start, so that a result does not
    // move the controls around it.
    result = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    wxSize resultSize = result->GetTextExtent(_("no answer"));
    resultSize.IncBy(12, 4);
    result->SetMinSize(resultSize);
    sizer->Add(result, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);

    panel->SetSizer(sizer);
    panel->Layout();
    sizer->Fit(panel);
    return panel;
}

}  // namespace

void appendMenuItem(wxMenu* menu, int id, const wxString& label) {
    menu->Append(new wxMenuItem(menu, id, label, wxEmptyString, wxITEM_NORMAL));
}

static void dropStockAccelerator(wxMenuItem* item) {
#ifdef __WXGTK__
    // GTK gives a stock item without an accelerator of its own the stock
    // one: Help would show (and answer) F1, which belongs to About here.
    GtkWidget* widget = item->GetMenuItem();
    GList* closures = gtk_widget_list_accel_closures(widget);
    for (GList* c = closures; c != nullptr; c = c->next) {
        auto* closure = static_cast<GClosure*>(c->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (group == nullptr) continue;
        GtkAccelKey* key = gtk_accel_group_find(
            group,
            [](GtkAccelKey*, GClosure* found, gpointer wanted) -> gboolean {
                return found == wanted;
            },
            closure);
        if (key != nullptr)
            gtk_widget_remove_accelerator(widget, group, key->accel_key, key->accel_mods);
    }
    g_list_free(closures);
#else
    (void)item;
#endif
}

AppDelegateBase::AppDelegateBase(wxWindow* parent, wxWindowID id,
                                 const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style) {
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    auto* topRow = new wxBoxSizer(wxHORIZONTAL);

    // Query group.
    auto* queryBox = new wxStaticBoxSizer(
        new wxStaticBox(this, wxID_ANY, wxEmptyString), wxVERTICAL);
    wxWindow* box = queryBox->GetStaticBox();
    auto* filters = new wxGridBagSizer(kRowGap, 0);
    filters->SetFlexibleDirection(wxBOTH);
    filters->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

    m_labelStation = makeLabel(box, _("Scheduled Station"));
    filters->Add(m_labelStation, wxGBPosition(0, 0), wxGBSpan(1, 1),
                 wxALIGN_CENTER_VERTICAL | kBeside, 5);
    m_textStation = makeField(box, wxEmptyString);
    filters->Add(m_textStation, wxGBPosition(0, 1), wxGBSpan(1, 1),
                 wxEXPAND | kBeside, 5);
    m_labelModality = makeLabel(box, _("Modality"));
    filters->Add(m_labelModality, wxGBPosition(0, 2), wxGBSpan(1, 1),
                 wxALIGN_CENTER_VERTICAL | kBeside, 5);
    m_textModality = makeField(box, wxEmptyString);
    filters->Add(m_textModality, wxGBPosition(0, 3), wxGBSpan(1, 1), kBeside, 5);
    // The date pickers are optional filters: they start empty, so that a
    // query nobody narrowed by date sends no date. Each label is made just
    // before its picker: the toolkit ties a label to the control made next.
    const auto addDate = [&](wxStaticText*& label, wxDatePickerCtrl*& picker,
                             const wxString& text, int row) {
        label = makeLabel(box, text);
        filters->Add(label, wxGBPosition(row, 0), wxGBSpan(1, 1),
                     wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | kBeside, 5);
        picker = new wxDatePickerCtrl(box, wxID_ANY, wxDefaultDateTime, wxDefaultPosition,
                                      wxDefaultSize, wxDP_DROPDOWN | wxDP_ALLOWNONE);
        filters->Add(picker, wxGBPosition(row, 1), wxGBSpan(1, 2), wxEXPAND | kBeside, 5);
        setAccessibleName(*picker, text);
    };
    addDate(m_labelExactDate, m_dateExact, _("Exact date"), 1);
    addDate(m_labelFromDate, m_dateFrom, _("From date"), 2);
    addDate(m_labelToDate, m_dateTo, _("To date"), 3);

    // The toolkit fills in today even when told no date.
    for (wxDatePickerCtrl* picker : {m_dateExact, m_dateFrom, m_dateTo})
        picker->SetValue(wxInvalidDateTime);

    auto* timeRow = new wxBoxSizer(wxHORIZONTAL);
    m_checkBeforeTime = new wxCheckBox(box, wxID_ANY, wxEmptyString,
                                       wxDefaultPosition, wxDefaultSize, 0);
    m_checkBeforeTime->SetToolTip(_("Steps starting at this time or before"));
    setAccessibleName(*m_checkBeforeTime, _("Steps starting at this time or before"));
    timeRow->Add(m_checkBeforeTime, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);
    m_timeExact = new wxTimePickerCtrl(box, wxID_ANY, wxDefaultDateTime,
                                       wxDefaultPosition, wxDefaultSize,
                                       wxTP_DEFAULT);
    timeRow->Add(m_timeExact, 0, kBeside, 5);
    setAccessibleName(*m_timeExact, _("Start time"));
    m_checkAfterTime = new wxCheckBox(box, wxID_ANY, wxEmptyString,
                                      wxDefaultPosition, wxDefaultSize, 0);
    m_checkAfterTime->SetToolTip(_("Steps starting at this time or later"));
    setAccessibleName(*m_checkAfterTime, _("Steps starting at this time or later"));
    timeRow->Add(m_checkAfterTime, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);
    filters->Add(timeRow, wxGBPosition(1, 3), wxGBSpan(1, 1), wxEXPAND, 5);

    // The patient at the desk, by name, ID or accession number: stacked
    // beside the date pickers, so that the peer pages keep their width.
    auto* patient = new wxFlexGridSizer(0, 2, kRowGap, 0);
    patient->AddGrowableCol(1);
    const auto addPatientField = [&](wxStaticText*& label, wxTextCtrl*& field,
                                     const wxString& text) {
        label = makeLabel(box, text);
        patient->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | kBeside, 5);
        field = makeField(box, wxEmptyString);
        field->SetInitialSize(field->GetSizeFromTextSize(field->GetTextExtent(wxString(wxT('X'), 8))));
        patient->Add(field, 1, wxEXPAND | kBeside, 5);
    };
    addPatientField(m_labelPatientName, m_textPatientName, _("Patient Name"));
    m_textPatientName->SetToolTip(_("* matches any text, ? one character"));
    addPatientField(m_labelPatientId, m_textPatientId, _("Patient ID"));
    addPatientField(m_labelAccessionNumber, m_textAccessionNumber, _("Accession Number"));
    filters->Add(patient, wxGBPosition(2, 3), wxGBSpan(3, 1), wxEXPAND, 5);

    // Query sits in the row that the stacked patient fields add, not in
    // one of its own: the window must still fit a 720-pixel screen.
    m_buttonQuery = makeButton(box, ID_QUERY, _("&Query"), _("C-FIND"));
    filters->Add(m_buttonQuery, wxGBPosition(4, 0), wxGBSpan(1, 1),
                 wxALIGN_BOTTOM | kBeside | wxBOTTOM, 5);
    queryBox->Add(filters, 1, wxEXPAND, 5);
    topRow->Add(queryBox, 0, wxEXPAND, 5);

    // Peer settings.
    auto* notebookColumn = new wxBoxSizer(wxVERTICAL);
    m_notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition,
                                wxDefaultSize, 0);
    m_panelWl = makePeerPage(m_notebook, m_labelWlAet, m_textWlAet,
                             m_labelWlHost, m_textWlHost, m_labelWlPort,
                             m_textWlPort, m_buttonWlEcho, m_labelWlResult, _("OFFIS"),
                             _("localhost"), _("11114"));
    m_notebook->AddPage(m_panelWl, _("WL SCP"), false);
    m_panelMpps = makePeerPage(m_notebook, m_labelMppsAet, m_textMppsAet,
                               m_labelMppsHost, m_textMppsHost,
                               m_labelMppsPort, m_textMppsPort,
                               m_buttonMppsEcho, m_labelMppsResult, _("DCM4CHE"),
                               _("localhost"),
                               _("11116"));
    m_notebook->AddPage(m_panelMpps, _("MPPS SCP"), false);

    m_panelScu = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition,
                             wxDefaultSize, wxTAB_TRAVERSAL);
    auto* scuSizer = new wxBoxSizer(wxHORIZONTAL);
    m_labelScuAet = makeLabel(m_panelScu, _("AET"));
    scuSizer->Add(m_labelScuAet, 0, wxALL, 5);
    m_textScuAet = makeField(m_panelScu, wxEmptyString);
    // An AE title has up to 16 characters, all of them to be seen.
    m_textScuAet->SetInitialSize(
        m_textScuAet->GetSizeFromTextSize(m_textScuAet->GetTextExtent(wxString(wxT('X'), 16))));
    scuSizer->Add(m_textScuAet, 0, wxALL, 5);
    m_panelScu->SetSizer(scuSizer);
    m_panelScu->Layout();
    scuSizer->Fit(m_panelScu);
    m_notebook->AddPage(m_panelScu, _("SCU"), false);

    notebookColumn->Add(m_notebook, 1, wxEXPAND | kBeside, 5);

    // The named peer profiles, below the pages whose fields they fill. The
    // pages lose their borders above and below to the row: the top row must
    // not grow (the window has to fit a 720-pixel screen), nor the notebook
    // narrow (its tabs would scroll).
    auto* profileRow = new wxBoxSizer(wxHORIZONTAL);
    m_labelProfile = makeLabel(this, _("Profile"));
    profileRow->Add(m_labelProfile, 0, wxALIGN_CENTER_VERTICAL | kBeside, 5);
    m_choiceProfile = new wxChoice(this, ID_PROFILE);
    m_choiceProfile->SetToolTip(_("Fills the peer fields with the profile's values"));
    profileRow->Add(m_choiceProfile, 1, kBeside, 5);
    m_buttonProfileSave = makeButton(this, ID_PROFILE_SAVE, _("Save As..."),
                                     _("Keeps the peer fields as a named profile"));
    profileRow->Add(m_buttonProfileSave, 0, kBeside, 5);
    m_buttonProfileRename = makeButton(this, ID_PROFILE_RENAME, _("Rename..."),
                                       _("Gives the chosen profile another name"));
    profileRow->Add(m_buttonProfileRename, 0, kBeside, 5);
    m_buttonProfileDelete = makeButton(this, ID_PROFILE_DELETE, _("Delete"),
                                       _("Removes the chosen profile"));
    profileRow->Add(m_buttonProfileDelete, 0, kBeside, 5);
    notebookColumn->Add(profileRow, 0, wxEXPAND, 0);
    topRow->Add(notebookColumn, 1, wxEXPAND, 5);
    mainSizer->Add(topRow, 0, wxEXPAND, 5);

    // Worklist grids and the MPPS commands.
    m_gridRP = makeGrid(this, ID_GRID_RP, 10,
                        labelsOf({"Patient Name", "Patient ID", "Accession Number",
                                  "Requested Procedure Description", "RP ID"}),
                        false);
    // The worklist grid takes whatever height is left, but never less than
    // the rows below.
    m_gridRP->SetMinSize(sizeShowingRows(*m_gridRP, kMinimumWorklistRows));
    mainSizer->Add(m_gridRP, 1, wxEXPAND | wxALL, kGridBorder);

    m_gridSPS = makeGrid(
        this, ID_GRID_SPS, 4,
        labelsOf({"RP ID", "Modality", "Scheduled Station AET", "Date", "Time",
                  "Scheduled Procedure Step Description", "SPS ID"}),
        false);
    fixVisibleRows(m_gridSPS, kStepRowsShown);
    mainSizer->Add(m_gridSPS, 0, wxEXPAND | wxALL, kGridBorder);

    m_labelMpps =
        makeLabel(this, _("Modality Performed Procedure Step (on selected SPS)"));
    mainSizer->Add(m_labelMpps, 0, kBeside, 5);

    m_gridMPPS = makeGrid(this, ID_GRID_MPPS, 5,
                          labelsOf({"SPS ID", "SOP Instance UID", "State"}),
                          false);
    fixVisibleRows(m_gridMPPS, kMppsRowsShown);
    mainSizer->Add(m_gridMPPS, 0, wxEXPAND | wxALL, kGridBorder);

    // The three commands on a step sit below the table whose row they act
    // on, and come after it in the Tab order (which follows the order of
    // creation): from the step grid through the MPPS rows to the command.
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    m_buttonNCreate = makeButton(this, ID_START, _("&Start"), _("N-CREATE"));
    buttonRow->Add(m_buttonNCreate, 0, kBeside | wxBOTTOM, 5);
    m_buttonComplete = makeButton(this, ID_COMPLETE, _("&Complete"), _("N-SET"));
    buttonRow->Add(m_buttonComplete, 0, kBeside | wxBOTTOM, 5);
    m_buttonAbort = makeButton(this, ID_ABORT, _("&Abort"), _("N-SET"));
    buttonRow->Add(m_buttonAbort, 0, kBeside | wxBOTTOM, 5);
    mainSizer->Add(buttonRow, 0, wxEXPAND, 5);

    SetSizer(mainSizer);
    Layout();

    m_menubar = new wxMenuBar(0);
    m_menuHelp = new wxMenu();
    appendMenuItem(m_menuHelp, wxID_ABOUT,
                   wxString(_("About...")) + wxT('\t') + wxT("F1"));
    appendMenuItem(m_menuHelp, wxID_HELP, _("zenti-wx-scu Help"));
    dropStockAccelerator(m_menuHelp->FindItem(wxID_HELP));
    appendMenuItem(m_menuHelp, ID_VISIT_HOMEPAGE, _("Visit Homepage"));
    appendMenuItem(m_menuHelp, wxID_PREFERENCES, _("Preferences..."));
    m_menubar->Append(m_menuHelp, _("&Help"));
    SetMenuBar(m_menubar);

    Centre(wxBOTH);
}
