// SPDX-License-Identifier: Apache-2.0
#include "entrydetailswindow.h"

#include "entrydetails.h"
#include "placement.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace entrydetails {

namespace {

// What the window asks for; a smaller work area gets less.
const wxSize kWantedSize(720, 520);

// Shows worklist responses in a read-only text window, one entry at a time. The constructor builds
// the controls and ends by showing the first entry; after that the Previous and Next buttons call
// showEntry with the neighbouring index. showEntry brings the title, the position line, the
// buttons and the text in step with m_index. The text is made anew from the encoded response at
// each change, and no decoded form is kept.
wxString fromUtf8Line(const std::string& line) {
    wxString text = wxString::FromUTF8(line.data(), line.size());
    // Values that could not be decoded stay raw: shown byte for byte.
    if (text.empty() && !line.empty()) text = wxString::From8BitData(line.data(), line.size());
    return text;
}

// Lines are converted one by one, so bytes that are not UTF-8 in one value make only that line
// fall back to the byte-for-byte form.
wxString detailsText(const std::string& encodedResponse) {
    wxString text;
    for (const Line& line : describeEncoded(encodedResponse))
        text << wxString(wxT(' '), static_cast<size_t>(line.depth) * 2) << fromUtf8Line(line.text)
             << wxT('\n');
    return text;
}

}  // namespace

// index counts from 0: index 1 with a count of 3 ends the title in " - 2 of 3". A single entry
// gets no counter.
wxString windowTitle(const Entry& entry, std::size_t index, std::size_t count) {
    wxString title = _("Entry Details: ") + entry.patient;
    if (count > 1) title += wxString::Format(_(" - %zu of %zu"), index + 1, count);
    return title;
}

Window::Window(wxWindow* parent, std::vector<Entry> entries, const char* name)
    : wxFrame(parent, wxID_ANY, wxString(), wxDefaultPosition, kWantedSize,
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxTAB_TRAVERSAL, name),
      m_entries(std::move(entries)) {
    // A panel: Tab moves between the text and the buttons.
    auto* panel = new wxPanel(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    const bool several = m_entries.size() > 1;
    if (several) {
        m_position = new wxStaticText(panel, wxID_ANY, wxString());
        column->Add(m_position, 0, wxALL, 5);
    }
    // Long values scroll sideways instead of wrapping, so the indentation at the start of a line
    // still shows its nesting.
    m_view = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    m_view->SetFont(wxFontInfo().Family(wxFONTFAMILY_TELETYPE));
    column->Add(m_view, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // Created under the same condition as m_position, because showEntry tests only that pointer
    // before it uses all three.
    if (several) {
        m_previous = new wxButton(panel, wxID_BACKWARD, _("&Previous Entry"));
        m_next = new wxButton(panel, wxID_FORWARD, _("&Next Entry"));
        buttons->Add(m_previous, 0, wxALL, 5);
        buttons->Add(m_next, 0, wxALL, 5);
        m_previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (m_index > 0) showEntry(m_index - 1);
        });
        m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (m_index + 1 < m_entries.size()) showEntry(m_index + 1);
        });
    }
    buttons->AddStretchSpacer();
    // No access key: Alt+C is Complete in the main window, and Esc closes.
    m_close = new wxButton(panel, wxID_CLOSE, _("Close"));
    buttons->Add(m_close, 0, wxALL, 5);
    m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    column->Add(buttons, 0, wxEXPAND);
    panel->SetSizer(column);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);

    // The hook sees a key before the focused control does, so the closing keys also work while the
    // text view has the focus.
    Bind(wxEVT_CHAR_HOOK, &Window::OnCharHook, this);
    placeInsideWorkArea(*this);
    // Comes last because showEntry uses the controls made above. With no entries the title and the
    // text stay empty.
    if (!m_entries.empty()) showEntry(0);
}

void Window::showEntry(std::size_t index) {
    m_index = index;
    const Entry& entry = m_entries[index];
    SetTitle(windowTitle(entry, index, m_entries.size()));
    if (m_position != nullptr) {
        m_position->SetLabel(wxString::Format(_("Entry %zu of the %zu selected: %s"), index + 1,
                                              m_entries.size(), entry.patient));
        m_previous->Enable(index > 0);
        m_next->Enable(index + 1 < m_entries.size());
        // A button that has just been disabled hears no key.
        wxWindow* const focus = FindFocus();
        // Reaching the last entry with Next disables that button, and the focus moves to Previous.
        // With two or more entries one of the two is enabled.
        if (focus != nullptr && !focus->IsEnabled())
            (m_next->IsEnabled() ? m_next : m_previous)->SetFocus();
    }
    // Unlike SetValue, ChangeValue sends no text event.
    m_view->ChangeValue(detailsText(entry.encodedResponse));
    // The toolkit leaves the view at the end of a new text: the first
    // attributes are the ones read first.
    m_view->SetInsertionPoint(0);
    m_view->ShowPosition(0);
}

void Window::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    // The modifiers must match exactly: Ctrl+W closes the window, while Ctrl+Shift+W is passed on
    // like other keys.
    if ((key == WXK_ESCAPE && modifiers == wxMOD_NONE) ||
        ((key == 'W' || key == 'w') && modifiers == wxMOD_CONTROL)) {
        Close();
        return;
    }
    event.Skip();
}

}  // namespace entrydetails
