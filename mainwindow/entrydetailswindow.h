// SPDX-License-Identifier: Apache-2.0
// The "Entry Details" window: every attribute of the selected worklist
// entries, one entry at a time, the patient named in the title. Works with
// keys alone: Tab reaches the text and the buttons, Esc and Ctrl+W close it,
// and with several entries Previous and Next step through them.
#pragma once

#include <wx/frame.h>

#include <string>
#include <vector>

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace entrydetails {

// One entry as the window shows it: the patient as the grid names it and
// the response kept encoded.
struct Entry {
    wxString patient;          // "Family, Given (ID)"
    std::string encodedResponse;
};

// "Entry Details: Doe, John (PID2)"; with several entries "... - 1 of 2".
wxString windowTitle(const Entry& entry, std::size_t index, std::size_t count);

class Window : public wxFrame {
public:
    // The entries are copied: the window outlives a new query.
    Window(wxWindow* parent, std::vector<Entry> entries, const char* name);

    void showEntry(std::size_t index);
    std::size_t shownEntry() const { return m_index; }

    wxTextCtrl* view() const { return m_view; }
    wxButton* previousButton() const { return m_previous; }
    wxButton* nextButton() const { return m_next; }
    wxButton* closeButton() const { return m_close; }

private:
    void OnCharHook(wxKeyEvent& event);

    std::vector<Entry> m_entries;
    std::size_t m_index = 0;
    wxStaticText* m_position = nullptr;
    wxTextCtrl* m_view = nullptr;
    wxButton* m_previous = nullptr;
    wxButton* m_next = nullptr;
    wxButton* m_close = nullptr;
};

}  // namespace entrydetails
