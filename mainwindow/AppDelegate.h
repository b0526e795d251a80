// SPDX-License-Identifier: Apache-2.0
// The main window's controller: finishes the layout and implements the
// commands. Handlers live in the file of their command.
#pragma once

#include "AppDelegateBase.h"
#include "commandguard.h"
#include "messagehistory.h"
#include "waiting.h"
#include "worklistmodel.h"
#include "mppsinstances.h"
#include "steptexts.h"
#include "stepworkflow.h"
#include "wlscu.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/ofstd/ofstring.h"

#include "outcome.h"
#include "peer.h"

#include "dcmtk/dcmdata/dcdatset.h"

#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

struct StartFilter;
struct PatientFilter;

// The MPPS state labels of the "State" column.
extern const wxString table3State[4];

class AppDelegate : public AppDelegateBase {
public:
    explicit AppDelegate(wxWindow* parent);
    ~AppDelegate() override;

    // Index in the displayed records of the first one with this SPS ID, or
    // -1. Nothing in the workflow goes by it: an SPS ID alone does not
    // name a step.
    int findTable1IndexFromSpsid(const wxString& spsId);

    DcmSequenceOfItems* getSequence_0040_0100_sps();
    DcmSequenceOfItems* getSequence_0040_0270_ssa(int index);
    DcmSequenceOfItems* getSequence_0040_0340_ps();
    // The same with the Series Instance UID that the step's ending keeps.
    DcmSequenceOfItems* getSequence_0040_0340_ps(const std::string& seriesInstanceUid);

    void updateMPPS(bool completed);

    // The outcome of the last command, in the status bar.
    void showStatus(const wxString& text);
    // The status bar's second field while the MPPS names are not set (or
    // are placeholders); no such field otherwise.
    void showNamesNotice();
    // The status bar's standing notes (earlier results, names not set),
    // each in a field after the outcome's.
    void layOutStatusNotes();
    // Every status text but the passing texts of a wait also goes into the
    // message history, where it can be read whole; the status bar itself
    // shows a text it has to cut as its tooltip.
    void SetStatusText(const wxString& text, int number = 0) override;
    const MessageHistory& messageHistory() const { return m_messageHistory; }
    // File > Recent Messages: the history, newest first, in a window of
    // its own that Esc closes.
    void OnRecentMessages(wxCommandEvent& event);

    // Handlers (public so that the window can be driven without a mouse).
    void OnQuery(wxCommandEvent& event) override;
    void OnVerify(wxCommandEvent& event) override;
    void OnGridRangeSelect(wxGridRangeSelectEvent& event) override;
    void OnGridSelectCell(wxGridEvent& event) override;
    void OnStart(wxCommandEvent& event) override;
    void OnGridCellRightClick(wxGridEvent& event) override;
    // A click on a column label of the worklist or step grid sorts it by
    // that column; the next click on the same label reverses the order.
    void OnGridLabelLeftClick(wxGridEvent& event);
    void OnComplete(wxCommandEvent& event) override;
    void OnAbort(wxCommandEvent& event) override;
    void OnAbout(wxCommandEvent& event) override;
    void OnHelp(wxCommandEvent& event) override;
    void OnVisitHomepage(wxCommandEvent& event) override;
    void OnPreferences(wxCommandEvent& event) override;
    void OnQuit(wxCommandEvent& event);
    // Enter in the Station or Modality field.
    void OnFilterKey(wxKeyEvent& event);
    void OnMenuSelection(wxCommandEvent& event);
    void OnCheckForUpdates(wxCommandEvent& event);
    // F5: the query with the filters and the peer on screen, as Query.
    void OnRepeatQuery(wxCommandEvent& event);
    // Ctrl+T: today's date into "Exact date".
    void OnToday(wxCommandEvent& event);
    // The peer profiles: choosing one fills the peer fields; Save As keeps
    // the fields under a name; Rename gives the chosen one another name;
    // Delete removes it.
    void OnProfileChoice(wxCommandEvent& event);
    void OnProfileSave(wxCommandEvent& event);
    void OnProfileRename(wxCommandEvent& event);
    void OnProfileDelete(wxCommandEvent& event);

    enum { ID_REPEAT_QUERY = 6100, ID_TODAY = 6101, ID_RECENT_MESSAGES = 6102 };

    // Controls, for the code that drives the window from outside (tests,
    // benchmarks, screenshots).
    wxGrid* gridRP() const { return m_gridRP; }
    wxGrid* gridSPS() const { return m_gridSPS; }
    wxGrid* gridMPPS() const { return m_gridMPPS; }
    wxNotebook* notebook() const { return m_notebook; }
    wxTextCtrl* textStation() const { return m_textStation; }
    wxTextCtrl* textModality() const { return m_textModality; }
    wxTextCtrl* textPatientName() const { return m_textPatientName; }
    wxTextCtrl* textPatientId() const { return m_textPatientId; }
    wxTextCtrl* textAccessionNumber() const { return m_textAccessionNumber; }
    wxTextCtrl* textWlAet() const { return m_textWlAet; }
    wxTextCtrl* textWlHost() const { return m_textWlHost; }
    wxTextCtrl* textWlPort() const { return m_textWlPort; }
    wxTextCtrl* textMppsAet() const { return m_textMppsAet; }
    wxTextCtrl* textMppsHost() const { return m_textMppsHost; }
    wxTextCtrl* textMppsPort() const { return m_textMppsPort; }
    wxTextCtrl* textScuAet() const { return m_textScuAet; }
    wxStaticText* verifyResult(int page) const {
        return page == 0 ? m_labelWlResult : m_labelMppsResult;
    }
    wxChoice* choiceProfile() const { return m_choiceProfile; }
    wxMenu* menuHelp() const { return m_menuHelp; }
    wxDatePickerCtrl* dateExact() const { return m_dateExact; }
    wxDatePickerCtrl* dateFrom() const { return m_dateFrom; }
    wxDatePickerCtrl* dateTo() const { return m_dateTo; }
    wxTimePickerCtrl* timeExact() const { return m_timeExact; }
    wxCheckBox* checkBeforeTime() const { return m_checkBeforeTime; }
    wxCheckBox* checkAfterTime() const { return m_checkAfterTime; }
    // The records the grids show: those of the last query that succeeded.
    const OFVector<WLSCU::rpResults>& displayedRecords() const { return m_worklist.records(); }
    const WorklistModel& worklist() const { return m_worklist; }
    // The record shown by a row of m_gridRP, m_gridSPS or m_gridMPPS, or
    // kNoRecord.
    int recordOfWorklistRow(int row) const { return m_worklist.recordOfWorklistRow(row); }
    int recordOfStepRow(int row) const { return m_worklist.recordOfStepRow(row); }
    int recordOfMppsRow(int row) const { return m_worklist.recordOfMppsRow(row); }
    // The steps as the program knows them: the journal, with the lines not
    // yet written on top.
    const mpps::InstanceTable& mppsInstances() const { return m_workflow->steps(); }
    // The step's latest entry is not in the journal's file yet.
    bool stepUnwritten(const mpps::StepKey& key) const { return m_workflow->unwritten(key); }
    // Where the MPPS journal (and the older table) are kept.
    const std::string& mppsDirectory() const { return m_mppsDirectory; }

    static constexpr int kNoRecord = WorklistModel::kNoRecord;

    // Complete or Abort of a step of the MPPS journal, in the worklist or
    // not ("Performed Steps" window): the same checks, journal lines and
    // messages as the buttons of the main window.
    void endJournalStep(mpps::StepCommand command, const mpps::StepKey& key);
    // Records an open step of the journal as ended here, after the
    // operator confirmed it; nothing is sent. False when it was not.
    bool endStepLocally(const mpps::StepKey& key);
    // The steps of the MPPS journal as every instance of the program left
    // them, read again now.
    const mpps::InstanceTable& readJournal();
    // The status bar's text, for windows that report a command of this one.
    wxString statusText() const;

    // True while a command runs (see commandguard.h).
    bool commandRunning() const { return m_commandGuard.running(); }
    // For commands bound from outside the controller: the same one guard.
    [[nodiscard]] CommandGuard::Scope enterCommand() { return m_commandGuard.enter(); }

    // The limits every network command of this window runs under; the
    // defaults unless whoever drives the window (a test) shortens them.
    const wlscu::Limits& networkLimits() const { return m_networkLimits; }
    void setNetworkLimits(const wlscu::Limits& limits) { m_networkLimits = limits; }

private:
    // The close box, Quit and the desktop's close all come here: a close
    // during a command waits for its end.
    void OnCloseWindow(wxCloseEvent& event);
    void queryWithFields();
    // Lists the profiles in the choice with the active one chosen.
    void showProfiles();
    // Shows why a profile name was refused (false), or nothing (true).
    bool profileNameAccepted(const wxString& refusal, const wxString& caption);
    StartFilter startFilter() const;
    PatientFilter patientFilter() const;
    void runQuery(DcmDataset& identifier, const PeerParams& peer);

    // The grids written from the worklist model.
    void writeWorklistRows();
    void writeStepRows();
    void writeMppsRows();
    void showStepsOfSelection();
    void showMppsOfSelection();
    // The status bar names the step of the one selected MPPS row, or says
    // that several are selected.
    void showSelectedStep();
    // Marks the rows the grids show as those of an earlier query (after a
    // query that failed or was cancelled), with their time, or as current.
    void showEarlierResults(bool earlier);
    // After a query with results: the worklist's first row under the
    // cursor, and the focus in the worklist unless it is in a grid.
    void enterResults();
    // The MPPS row a command acts on: the one selected row if it shows a
    // step, else -1; selected receives the number of selected rows.
    int commandRow(int* selected = nullptr) const;
    // Start, Complete and Abort pass here first: several selected MPPS
    // rows are refused.
    void OnStepCommand(wxCommandEvent& event);
    // The first Up or Down in a grid without a selection chooses the
    // cursor's row; true when it did.
    bool chooseCursorRow(wxGrid& grid, const wxKeyEvent& event);
    // Start, Complete and Abort are enabled only where the step of the
    // selected MPPS row allows them, and never while a command runs.
    void OnStepButtonUpdate(wxUpdateUIEvent& event);
    // What the step of a record allows: the one answer for the buttons and
    // the commands.
    bool stepAllows(mpps::StepCommand command, int record) const;
    // Puts the rows of a grid in the order of its sorting column, if it has
    // one. The worklist grid's selection stays on the records it was on.
    void applySort(wxGrid& grid);
    void OnGridKeyDown(wxGrid& grid, wxKeyEvent& event);
    // The record of the selected MPPS row for a command, or false after
    // saying why there is none.
    bool selectedStep(mpps::StepCommand command, int& record);
    // The step a command acts on: that of a worklist record, or one the
    // journal holds (record null), which may have left the worklist.
    struct StepSubject {
        mpps::StepKey key;
        mpps::StepTexts texts;
        const WLSCU::rpResults* record = nullptr;
    };
    static StepSubject subjectOf(const WLSCU::rpResults& record);
    // The "State" cell of a step: its label, and that its latest entry is
    // not on the disk yet when so.
    wxString stateText(const mpps::StepKey& key, const mpps::StepInstance& instance) const;
    // Complete or Abort of the subject, from the checks to the status line.
    void sendEnding(mpps::StepCommand command, const StepSubject& subject);
    // A command on a step as the workflow let it go out.
    struct StepRequest {
        mpps::StepRequest request;
        wxString journalWarning;  // for the status line: the journal was not written
    };
    // Asks the workflow whether the command may go out for the subject (and
    // the operator, when it has a question); false after saying why not.
    bool beginStep(mpps::StepCommand command, const StepSubject& subject,
                   StepRequest& request);
    // Hands the answer to the workflow and shows the step in its MPPS rows;
    // returns what to add to the status line when the journal could not be
    // written.
    wxString finishStep(const StepRequest& request, const mpps::RequestOutcome& outcome,
                        mpps::Finish& finished);
    // What the operator reads for a refusal of the workflow.
    wxString refusalWords(mpps::Refusal refusal, mpps::StepCommand command,
                          const mpps::StepTexts& texts, const mpps::StepInstance& shown,
                          const std::string& journalProblem) const;
    void showStepInRows(const mpps::StepKey& key, const mpps::StepInstance& instance);
    // Lines the journal could not take are tried again on a timer.
    void OnJournalRetry(wxTimerEvent& event);
    void loadMppsInstances();
    // The Verify result beside the button of a peer page; it goes when a
    // field it was obtained with changes.
    void showVerifyResult(wxStaticText* label, PeerAnswer answer);
    void clearVerifyResult(wxStaticText* label);
    void fitToWorkArea();
    void rememberPlacement();

    OFString m_sopInstanceUid;
    CommandGuard m_commandGuard;
    // Keeps the window alive but idle while an operation runs.
    std::unique_ptr<ExchangeWatch> m_exchangeWatch;
    // What the last key in a worklist grid asks of the next cursor move.
    struct KeyMove {
        bool pending = false;
        int anchor = -1;  // row where a Shift block starts; -1: the cursor's row only
    };
    KeyMove m_keyMove;
    WorklistModel m_worklist;
    MessageHistory m_messageHistory;
    // Set while the window itself moves a selection, which must not drill
    // down anew.
    bool m_movingSelection = false;
    // The last text that named the selection in the status bar.
    wxString m_selectionStatus;
    // When the query whose results the grids show was answered.
    wxDateTime m_resultsTime;
    wxString m_earlierNote;
    wxString m_namesNotice;
    // Every decision about a step, and the journal that keeps the steps so
    // that a step in progress can still be ended after a restart.
    std::unique_ptr<mpps::StepWorkflow> m_workflow;
    std::string m_mppsDirectory;
    wxTimer m_journalRetry;
    wlscu::Limits m_networkLimits;
    wxRect m_openedAt;  // where fitToWorkArea put the window
};
