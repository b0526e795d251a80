#include "outcome.h"

wxString conditionText(const OFCondition& condition) {
    const wxString text(condition.text(), wxConvISO8859_1);
    wxString line;
    bool lineStart = false;
    for (const wxUniChar c : text) {
        if (c == '\n' || c == '\r') {
            lineStart = true;
            continue;
        }
        if (lineStart) {
            if (c == ' ' || c == '\t') continue;
            line += wxT(": ");
            lineStart = false;
        }
        line += c;
    }
    return line;
}
