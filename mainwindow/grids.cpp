#include "AppDelegate.h"

int AppDelegate::findTable1IndexFromSpsid(const wxString&) { return -1; }
