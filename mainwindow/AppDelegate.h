// The main window's controller: finishes the layout and implements the
// commands. Handlers live in the file of their command.
#pragma once

#include "AppDelegateBase.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/ofstd/ofstring.h"

#include <map>
#include <string>

// The MPPS state labels of the "State" column.
extern const wxString table3State[4];

class AppDelegate : public AppDelegateBase {
public:
    explicit AppDelegate(wxWindow* parent);
    ~AppDelegate() override;

    // Index in WLSCU::queryResults of the first record with this SPS ID,
    // or -1.
    int findTable1IndexFromSpsid(const wxString& spsId);

    DcmSequenceOfItems* getSequence_0040_0100_sps();
    DcmSequenceOfItems* getSequence_0040_0270_ssa(int index);
    DcmSequenceOfItems* getSequence_0040_0340_ps();

    void updateMPPS(bool completed);

    // The outcome of the last command, in the status bar.
    void showStatus(const wxString& text);

    // Handlers (public so that the window can be driven without a mouse).
    void OnQuery(wxCommandEvent& event) override;
    void OnVerify(wxCommandEvent& event) override;
    void OnGridRangeSelect(wxGridRangeSelectEvent& event) override;
    void OnGridSelectCell(wxGridEvent& event) override;
    void OnStart(wxCommandEvent& event) override;
    void OnGridCellRightClick(wxGridEvent& event) override;
    void OnComplete(wxCommandEvent& event) override;
    void OnAbort(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;
    void OnHelp(wxCommandEvent& event) override;
    void OnVisitHomepage(wxCommandEvent& event) override;
    void OnPreferences(wxCommandEvent& event) override;
    void OnQuit(wxCommandEvent& event);
    void OnMenuSelection(wxCommandEvent& event);
    void OnCheckForUpdates(wxCommandEvent& event);

    // Controls, for the code that drives the window from outside (tests,
    // benchmarks, screenshots).
    wxGrid* gridRP() const { return m_gridRP; }
    wxGrid* gridSPS() const { return m_gridSPS; }
    wxGrid* gridMPPS() const { return m_gridMPPS; }
    wxNotebook* notebook() const { return m_notebook; }
    wxTextCtrl* textStation() const { return m_textStation; }
    wxTextCtrl* textModality() const { return m_textModality; }
    wxTextCtrl* textWlAet() const { return m_textWlAet; }
    wxTextCtrl* textWlHost() const { return m_textWlHost; }
    wxTextCtrl* textWlPort() const { return m_textWlPort; }
    wxTextCtrl* textMppsAet() const { return m_textMppsAet; }
    wxTextCtrl* textMppsHost() const { return m_textMppsHost; }
    wxTextCtrl* textMppsPort() const { return m_textMppsPort; }
    wxTextCtrl* textScuAet() const { return m_textScuAet; }
    wxMenu* menuHelp() const { return m_menuHelp; }
    const std::map<std::string, std::string>& mppsUidBySpsId() const {
        return m_mppsUidBySpsId;
    }

private:
    OFString m_sopInstanceUid;
    std::map<std::string, std::string> m_mppsUidBySpsId;
};
