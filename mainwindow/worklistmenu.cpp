// SPDX-License-Identifier: Apache-2.0
#include "worklistmenu.h"

#include "AppDelegate.h"
#include "charset.h"
#include "entrydetailswindow.h"
#include "grids.h"
#include "peertext.h"
#include "performedstepswindow.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <memory>
#include <string>

namespace worklistmenu {

// Builds the Worklist menu and runs its commands: details of the selected entries, the three
// exports and the performed steps window. Each menu handler first enters the window's command
// guard; an export then asks for its target in onExport and leaves the writing to exportTo, which
// also works alone when the path is known. The CSV export takes every displayed row that stands
// for a record, while details and the DICOM and JSON exports take the encoded responses of the
// selected records. Grid rows are turned into record numbers through the window, because a sorted
// grid shows records in another order than they are stored.
const char* const kDetailsWindowName = "entryDetails";

namespace {

// Lists shorter than this are written before a progress window would show.
constexpr std::size_t kProgressFrom = 200;

std::string utf8(const wxString& text) {
    // The buffer may only borrow the string's own memory, so the bytes are copied while it is in
    // scope. Passing the length keeps embedded null characters.
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

wxString fromUtf8Line(const std::string& line) {
    // FromUTF8 returns an empty string for bytes that are not valid UTF-8, so an empty result from
    // a non-empty line is the sign of failure. The fallback maps each byte to the character of the
    // same number: byte 0xFC becomes U+00FC.
    wxString text = wxString::FromUTF8(line.data(), line.size());
    // Values that could not be decoded stay raw: shown byte for byte.
    if (text.empty() && !line.empty()) text = wxString::From8BitData(line.data(), line.size());
    return text;
}

// The step grid's first column repeats the requested procedure's ID.
constexpr int kFirstOwnStepColumn = 1;

// One line per step, in the order the worklist shows them: the worklist
// grid's columns, then the step's own.
std::vector<std::vector<std::string>> displayedRows(const AppDelegate& window) {
    const wxGrid& grid = *window.gridRP();
    const wxGrid& steps = *window.gridSPS();
    // Row 0 is the header and exists from the start, so an empty worklist still gives a file with
    // column titles.
    std::vector<std::vector<std::string>> rows(1);
    for (int col = 0; col < grid.GetNumberCols(); ++col)
        rows[0].push_back(utf8(grid.GetColLabelValue(col)));
    for (int col = kFirstOwnStepColumn; col < steps.GetNumberCols(); ++col)
        rows[0].push_back(utf8(steps.GetColLabelValue(col)));
    for (int row = 0; row < grid.GetNumberRows(); ++row) {
        const int record = window.recordOfWorklistRow(row);
        // A grid row without a record gets no line, so the result can hold fewer lines than the
        // grid has rows.
        if (record == AppDelegate::kNoRecord) continue;
        std::vector<std::string> cells;
        for (int col = 0; col < grid.GetNumberCols(); ++col)
            cells.push_back(utf8(grid.GetCellValue(row, col)));
        // The step texts are made from the record, not read from the step grid, because that grid
        // shows only the steps of the selected worklist rows. The titles above do come from the
        // grid, so both must keep the same columns in the same order, or values end up under the
        // wrong title.
        const std::vector<wxString> step =
            worklistgrid::scheduledStepTexts(window.displayedRecords()[record]);
        for (std::size_t col = kFirstOwnStepColumn; col < step.size(); ++col)
            cells.push_back(utf8(step[col]));
        rows.push_back(std::move(cells));
    }
    return rows;
}

// The CSV columns a spreadsheet must not read as numbers: of the worklist
// grid the patient ID, the accession number and the requested procedure
// ID; of the step the date, the time and the SPS ID.
std::vector<bool> identifierColumns(const AppDelegate& window) {
    // One flag per CSV column, in the order displayedRows builds them. With five worklist columns,
    // step column 3 gets flag 5 + 3 - 1 = 7, as step column 0 is left out. Moving a column in
    // either grid means changing the numbers here.
    std::vector<bool> keep;
    for (int col = 0; col < window.gridRP()->GetNumberCols(); ++col)
        keep.push_back(col == 1 || col == 2 || col == 4);
    for (int col = kFirstOwnStepColumn; col < window.gridSPS()->GetNumberCols(); ++col)
        keep.push_back(col == 3 || col == 4 || col == worklistgrid::kSpsIdColumn);
    return keep;
}

// Where the export dialogs start: the folder used last in this run, else
// the home folder (never the toolkit's "Recent" list, where nothing can be
// chosen).
wxString& lastExportFolder() {
    // Lives as long as the program and is handed out by reference, so onExport stores a new folder
    // by assigning to the call.
    static wxString folder;
    return folder;
}

wxString startFolder() {
    // The remembered folder may have been deleted or unmounted since, so it is checked again
    // before each dialog.
    const wxString& last = lastExportFolder();
    return !last.empty() && wxDirExists(last) ? last : wxGetHomeDir();
}

void onEntryDetails(AppDelegate& window) { showEntryDetails(window); }

// The patient as the worklist grid names it: "Family, Given (ID)".
wxString patientText(const WLSCU::rpResults& record) {
    // Each record names its own character set, so the decoder is made anew for each one.
    DisplayDecoder decode(record.SpecificCharacterSet);
    const wxString name =
        worklistgrid::familyGivenName(decode(record.PatientName, kPersonNameDelimiters));
    const std::string shown = wlscu::printablePeerText(
        utf8(name) + " (" + utf8(decode(record.PatientID)) + ")", 200);
    return wxString::FromUTF8(shown.data(), shown.size());
}

void onExport(AppDelegate& window, ExportKind kind) {
    wxString path;
    // Becomes true only after the operator has agreed to overwrite, in the question below or in
    // the file dialog's own prompt. Every early return leaves the disk as it was.
    bool replace = false;
    if (kind == ExportKind::DicomFiles) {
        wxDirDialog dialog(&window, _("Folder for the DICOM files (rsp0001.dcm, ...)"),
                           startFolder(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return;
        path = dialog.GetPath();
        lastExportFolder() = path;
        // A directory dialog has no overwrite prompt, so the folder is searched here for response
        // files and the question is asked by hand.
        const std::vector<std::string> earlier =
            worklistexport::responseFilesIn(std::string(path.fn_str()));
        if (!earlier.empty()) {
            wxMessageDialog ask(
                &window,
                wxString::Format(_("%s holds %zu files of an earlier export (%s, ...).\n\n"
                                   "Replace that export? Its files are removed, so that the "
                                   "folder holds only the entries exported now."),
                                 path, earlier.size(), wxString::FromUTF8(earlier.front().c_str())),
                _("Export Selected Entries as DICOM Files"),
                wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
            ask.SetYesNoLabels(_("Replace"), _("Keep Them"));
            // The new labels do not change the return codes: Replace is still wxID_YES. Any other
            // way out of the dialog keeps the files, and No is the default button.
            if (ask.ShowModal() != wxID_YES) {
                window.showStatus(wxString::Format(
                    _("Export not done: %s holds an earlier export (choose another folder)"), path));
                return;
            }
            replace = true;
        }
    } else {
        const bool csv = kind == ExportKind::Csv;
        wxFileDialog dialog(&window, csv ? _("Export the worklist as CSV") : _("Export the selected entries as DICOM JSON"),
                            startFolder(), csv ? wxT("worklist.csv") : wxT("worklist.json"),
                            csv ? _("CSV files (*.csv)|*.csv") : _("DICOM JSON files (*.json)|*.json"),
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() != wxID_OK) return;
        path = dialog.GetPath();
        // Remembered as soon as a path is chosen, so the next dialog opens there even if the
        // export fails.
        lastExportFolder() = dialog.GetDirectory();
        // The dialog asked before it let an existing file be chosen.
        replace = wxFileExists(path);
    }
    exportTo(window, kind, path, replace);
}

}  // namespace

void addWorklistMenu(AppDelegate& window) {
    auto* menu = new wxMenu();
    appendMenuItem(menu, ID_ENTRY_DETAILS, wxString(_("Entry &Details...")) + wxT("\tCtrl+I"));
    menu->AppendSeparator();
    appendMenuItem(menu, ID_EXPORT_CSV, _("&Export Worklist as CSV..."));
    appendMenuItem(menu, ID_EXPORT_DICOM, _("Export Selected Entries as DICOM &Files..."));
    appendMenuItem(menu, ID_EXPORT_JSON, _("Export Selected Entries as DICOM &JSON..."));
    menu->AppendSeparator();
    appendMenuItem(menu, ID_PERFORMED_STEPS, _("&Performed Steps"));
    wxMenuBar* bar = window.GetMenuBar();
    // Insert accepts positions up to the number of menus. With File present the position is 1,
    // right after it; in an empty bar it is 0. The window must have its menu bar before this runs,
    // and the bar owns the menu from here on.
    bar->Insert(std::min<size_t>(1, bar->GetMenuCount()), menu, _("&Worklist"));

    AppDelegate* target = &window;
    window.Bind(
        wxEVT_MENU,
        [target](wxCommandEvent&) {
            // The guard is a named local so that it lasts until the handler returns, through any
            // modal dialog the command opens. If it tests false, the command is not run. The
            // handlers below follow the same pattern.
            const CommandGuard::Scope guarded = target->enterCommand();
            if (guarded) onEntryDetails(*target);
        },
        ID_ENTRY_DETAILS);
    window.Bind(
        wxEVT_MENU,
        [target](wxCommandEvent&) {
            const CommandGuard::Scope guarded = target->enterCommand();
            if (guarded) onExport(*target, ExportKind::Csv);
        },
        ID_EXPORT_CSV);
    window.Bind(
        wxEVT_MENU,
        [target](wxCommandEvent&) {
            const CommandGuard::Scope guarded = target->enterCommand();
            if (guarded) onExport(*target, ExportKind::DicomFiles);
        },
        ID_EXPORT_DICOM);
    window.Bind(
        wxEVT_MENU,
        [target](wxCommandEvent&) {
            const CommandGuard::Scope guarded = target->enterCommand();
            if (guarded) onExport(*target, ExportKind::Json);
        },
        ID_EXPORT_JSON);
    window.Bind(
        wxEVT_MENU,
        [target](wxCommandEvent&) {
            const CommandGuard::Scope guarded = target->enterCommand();
            if (guarded) performedsteps::showWindow(*target);
        },
        ID_PERFORMED_STEPS);
}

std::vector<int> selectedWorklistRecords(const AppDelegate& window) {
    const wxGrid& grid = *window.gridRP();
    wxArrayInt rows = grid.GetSelectedRows();
    // With nothing selected the cursor's row stands in. The cursor row is -1 when the grid has no
    // cursor, and the list then stays empty.
    if (rows.empty() && grid.GetGridCursorRow() >= 0) rows.push_back(grid.GetGridCursorRow());
    // The grid reports rows in the order of its selection, not from top to bottom. Rows 4 and 1
    // become 1 and 4; the record numbers that follow need not rise.
    std::sort(rows.begin(), rows.end());
    std::vector<int> records;
    for (int row : rows) {
        const int record = window.recordOfWorklistRow(row);
        if (record != AppDelegate::kNoRecord) records.push_back(record);
    }
    return records;
}

wxFrame* showEntryDetails(AppDelegate& window) {
    const std::vector<int> records = selectedWorklistRecords(window);
    if (records.empty()) {
        window.showStatus(_("Entry details: no worklist entry is selected"));
        return nullptr;
    }
    std::vector<entrydetails::Entry> entries;
    // Every selected entry goes to the one window, in the order shown, so the topmost selected row
    // comes first.
    for (int index : records) {
        const WLSCU::rpResults& record = window.displayedRecords()[index];
        entries.push_back({patientText(record), record.EncodedResponse});
    }
    auto* frame = new entrydetails::Window(&window, std::move(entries), kDetailsWindowName);
    frame->Show();
    // The focus is set after Show, because a window that is still hidden cannot reliably take it.
    frame->view()->SetFocus();
    return frame;
}

worklistexport::Outcome exportTo(AppDelegate& window, ExportKind kind, const wxString& path,
                                 bool replace) {
    worklistexport::Outcome outcome;
    // fn_str gives the path in the encoding of the file system, which need not be the UTF-8 used
    // for the cell texts.
    const std::string target(path.fn_str());
    if (kind == ExportKind::Csv) {
        // The CSV export ignores the selection and opens no progress window.
        const std::vector<std::vector<std::string>> rows = displayedRows(window);
        outcome = worklistexport::writeCsv(target, rows, identifierColumns(window), replace);
        window.showStatus(outcome.ok ? wxString::Format(_("Exported %zu worklist rows to %s"),
                                                         outcome.written, path)
                                     : _("Export failed: ") + fromUtf8Line(outcome.error));
        return outcome;
    }

    // These are pointers into the window's records, not copies, so the records must stay in place
    // until the writer has returned, also while the progress window handles events.
    std::vector<const std::string*> responses;
    for (int record : selectedWorklistRecords(window))
        responses.push_back(&window.displayedRecords()[record].EncodedResponse);
    if (responses.empty()) {
        // An empty selection counts as a failure for the caller, and the writers are not called.
        outcome.ok = false;
        outcome.error = "no worklist entry is selected";
        window.showStatus(_("Export: no worklist entry is selected"));
        return outcome;
    }
    std::unique_ptr<wxProgressDialog> progressWindow;
    // With 199 entries the pointer stays null and the export runs without a window; from 200 on
    // the window appears.
    if (responses.size() >= kProgressFrom)
        progressWindow = std::make_unique<wxProgressDialog>(
            _("Export"), _("Writing the selected entries..."), static_cast<int>(responses.size()),
            &window, wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
    // Returning false asks the writer to stop. Update returns false once the operator has pressed
    // Cancel; without a window the answer is always to go on. The total is ignored because the
    // dialog got its maximum when it was made.
    const worklistexport::Progress progress = [&progressWindow](std::size_t done, std::size_t) {
        return !progressWindow || progressWindow->Update(static_cast<int>(done));
    };
    outcome = kind == ExportKind::Json
                  ? worklistexport::writeJson(target, responses, progress, replace)
                  : worklistexport::writeDicomFiles(target, responses, progress, replace);
    // Auto-hide acts only when the maximum is reached, so after a cancel or an error the window is
    // closed here, before the outcome is shown.
    progressWindow.reset();
    // A cancelled export can still have ok set, so cancelled is tested before success is reported.
    // Stopping after 250 of 400 entries shows both numbers.
    if (!outcome.ok)
        window.showStatus(_("Export failed: ") + fromUtf8Line(outcome.error));
    else if (outcome.cancelled)
        window.showStatus(wxString::Format(_("Export cancelled after %zu of %zu entries"),
                                           outcome.written, responses.size()));
    else
        window.showStatus(wxString::Format(_("Exported %zu entries to %s"), outcome.written, path));
    return outcome;
}

}  // namespace worklistmenu
