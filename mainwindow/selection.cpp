// Placeholder until this command is built: the event passes on.
#include "AppDelegate.h"

void AppDelegate::OnGridRangeSelect(wxGridRangeSelectEvent& event) { event.Skip(); }
void AppDelegate::OnGridCellRightClick(wxGridEvent& event) { event.Skip(); }
