// SPDX-License-Identifier: Apache-2.0
#include "accessiblename.h"

#include <wx/stattext.h>
#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

void setAccessibleName(wxWindow& control, const wxString& name) {
#ifdef __WXGTK__
    // A control without a native widget is skipped, but its children are still visited.
    if (GtkWidget* widget = control.GetHandle())
        atk_object_set_name(gtk_widget_get_accessible(widget), name.utf8_str());
    // Recurses through all levels, so a grid's inner cell window gets the same name.
    for (wxWindow* part : control.GetChildren()) setAccessibleName(*part, name);
#else
    (void)control;
    (void)name;
#endif
}

void tieLabel(wxStaticText& label, wxWindow& field) {
#ifdef __WXGTK__
    GtkWidget* const text = label.GetHandle();
    GtkWidget* const target = field.GetHandle();
    // GTK derives the accessible label from the mnemonic widget; without a GtkLabel handle,
    // nothing is tied.
    if (text != nullptr && target != nullptr && GTK_IS_LABEL(text))
        gtk_label_set_mnemonic_widget(GTK_LABEL(text), target);
#else
    (void)label;
    (void)field;
#endif
}
