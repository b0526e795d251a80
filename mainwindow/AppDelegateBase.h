// SPDX-License-Identifier: Apache-2.0
// Layout of the main window: controls, sizers, the Help menu and the static
// event table. No logic lives here; AppDelegate derives from it.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

// Window identifiers shared by the layout and the handlers.
enum {
    ID_QUERY = 1000,
    ID_VERIFY = 1001,
    ID_GRID_RP = 1002,
    ID_GRID_SPS = 1003,
    ID_START = 1004,
    ID_GRID_MPPS = 1005,
    ID_COMPLETE = 1006,
    ID_VISIT_HOMEPAGE = 1007,
    ID_ABORT = 5115,
    ID_CHECK_UPDATES = 6000,
    ID_PROFILE = 6200,
    ID_PROFILE_SAVE = 6201,
    ID_PROFILE_DELETE = 6202,
    ID_PROFILE_RENAME = 6203,
};

// Rows each grid shows: the step and MPPS grids always exactly these and
// scroll beyond them; the worklist grid at least these, and more when the
// window is taller.
constexpr int kStepRowsShown = 3;
constexpr int kMppsRowsShown = 3;
constexpr int kMinimumWorklistRows = 5;
// The border around each grid.
constexpr int kGridBorder = 3;

// Appends a normal item with an empty help text.
void appendMenuItem(wxMenu* menu, int id, const wxString& label);

class AppDelegateBase : public wxFrame {
private:
    // Forwarders of the static event table, so that overrides run.
    void _wxFB_OnQuery(wxCommandEvent& event) { OnQuery(event); }
    void _wxFB_OnVerify(wxCommandEvent& event) { OnVerify(event); }
    void _wxFB_OnGridRangeSelect(wxGridRangeSelectEvent& event) { OnGridRangeSelect(event); }
    void _wxFB_OnGridSelectCell(wxGridEvent& event) { OnGridSelectCell(event); }
    void _wxFB_OnStart(wxCommandEvent& event) { OnStart(event); }
    void _wxFB_OnGridCellRightClick(wxGridEvent& event) { OnGridCellRightClick(event); }
    void _wxFB_OnComplete(wxCommandEvent& event) { OnComplete(event); }
    void _wxFB_OnAbort(wxCommandEvent& event) { OnAbort(event); }
    void _wxFB_OnAbout(wxCommandEvent& event) { OnAbout(event); }
    void _wxFB_OnHelp(wxCommandEvent& event) { OnHelp(event); }
    void _wxFB_OnVisitHomepage(wxCommandEvent& event) { OnVisitHomepage(event); }
    void _wxFB_OnPreferences(wxCommandEvent& event) { OnPreferences(event); }

protected:
    wxStaticText* m_labelStation;
    wxStaticText* m_labelModality;
    wxStaticText* m_labelExactDate;
    wxStaticText* m_labelFromDate;
    wxStaticText* m_labelToDate;
    wxDatePickerCtrl* m_dateExact;
    wxDatePickerCtrl* m_dateFrom;
    wxDatePickerCtrl* m_dateTo;
    wxCheckBox* m_checkBeforeTime;
    wxTimePickerCtrl* m_timeExact;
    wxCheckBox* m_checkAfterTime;
    wxStaticText* m_labelPatientName;
    wxStaticText* m_labelPatientId;
    wxStaticText* m_labelAccessionNumber;
    wxButton* m_buttonQuery;
    wxPanel* m_panelWl;
    wxStaticText* m_labelWlAet;
    wxStaticText* m_labelWlHost;
    wxStaticText* m_labelWlPort;
    wxButton* m_buttonWlEcho;
    wxStaticText* m_labelWlResult;  // the last verification's result
    wxPanel* m_panelMpps;
    wxStaticText* m_labelMppsAet;
    wxStaticText* m_labelMppsHost;
    wxStaticText* m_labelMppsPort;
    wxButton* m_buttonMppsEcho;
    wxStaticText* m_labelMppsResult;
    wxPanel* m_panelScu;
    wxStaticText* m_labelScuAet;
    wxStaticText* m_labelProfile;
    wxChoice* m_choiceProfile;
    wxButton* m_buttonProfileSave;
    wxButton* m_buttonProfileRename;
    wxButton* m_buttonProfileDelete;
    wxGrid* m_gridSPS;
    wxButton* m_buttonNCreate;
    wxStaticText* m_labelMpps;
    wxGrid* m_gridMPPS;
    wxButton* m_buttonComplete;
    wxButton* m_buttonAbort;
    wxMenuBar* m_menubar;

    wxTextCtrl* m_textStation;
    wxTextCtrl* m_textModality;
    wxTextCtrl* m_textPatientName;
    wxTextCtrl* m_textPatientId;
    wxTextCtrl* m_textAccessionNumber;
    wxNotebook* m_notebook;
    wxTextCtrl* m_textWlAet;
    wxTextCtrl* m_textWlHost;
    wxTextCtrl* m_textWlPort;
    wxTextCtrl* m_textMppsAet;
    wxTextCtrl* m_textMppsHost;
    wxTextCtrl* m_textMppsPort;
    wxTextCtrl* m_textScuAet;
    wxGrid* m_gridRP;
    wxMenu* m_menuHelp;

    // Handlers; the defaults let the event pass on.
    virtual void OnQuery(wxCommandEvent& event) { event.Skip(); }
    virtual void OnVerify(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGridRangeSelect(wxGridRangeSelectEvent& event) { event.Skip(); }
    virtual void OnGridSelectCell(wxGridEvent& event) { event.Skip(); }
    virtual void OnStart(wxCommandEvent& event) { event.Skip(); }
    virtual void OnGridCellRightClick(wxGridEvent& event) { event.Skip(); }
    virtual void OnComplete(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbort(wxCommandEvent& event) { event.Skip(); }
    virtual void OnAbout(wxCommandEvent& event) { event.Skip(); }
    virtual void OnHelp(wxCommandEvent& event) { event.Skip(); }
    virtual void OnVisitHomepage(wxCommandEvent& event) { event.Skip(); }
    virtual void OnPreferences(wxCommandEvent& event) { event.Skip(); }

public:
    AppDelegateBase(wxWindow* parent, wxWindowID id = wxID_ANY,
                    const wxString& title = wxEmptyString,
                    const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxSize(819, 725),
                    long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~AppDelegateBase() override = default;

    wxDECLARE_EVENT_TABLE();
};
