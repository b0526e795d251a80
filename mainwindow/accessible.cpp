// SPDX-License-Identifier: Apache-2.0
#include "accessible.h"

#include "gridtable.h"

#include <wx/grid.h>
#include <wx/statusbr.h>

#ifdef __WXGTK__

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A widget given an accessible of its own keeps it here.
constexpr const char* kAccessibleKey = "zwl-accessible";

// The toolkit draws every window into a widget of one class, and GTK asks
// the class for a widget's accessible: the class hands out the one given
// to the widget, where there is one, and its own otherwise.
using GetAccessible = AtkObject* (*)(GtkWidget*);
// Handed out by reference so that install can fill it in. It stays null until the first install,
// and that null is also the sign that the class has not been hooked yet.
GetAccessible& classAccessible() {
    static GetAccessible original = nullptr;
    return original;
}

AtkObject* givenAccessible(GtkWidget* widget) {
    // The lookup returns the pointer without adding a reference. The widget's data holds the
    // reference, which suits get_accessible, whose callers do not own the result.
    if (auto* given = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(widget), kAccessibleKey)))
        return given;
    // Not null here: install stores the original function before it puts this one into the class.
    return classAccessible()(widget);
}

// The toolkit's widget that takes the focus for the control.
GtkWidget* widgetOf(wxWindow& window) { return static_cast<GtkWidget*>(window.GetHandle()); }

// Runs on the widget's "destroy" signal. An assistive client may still hold the accessible then,
// and the cleared widget is what makes gridOf answer null from that point on.
void forgetWidget(GtkWidget*, gpointer accessible) {
    gtk_accessible_set_widget(GTK_ACCESSIBLE(accessible), nullptr);
}

// A new accessible of this type for the widget; null where the widget has
// a class of its own (the toolkit's widgets share one).
AtkObject* install(GtkWidget* widget, GType type) {
    // One accessible per widget: a second install would replace the first under the same key and
    // drop the reference to it.
    if (widget == nullptr || g_object_get_data(G_OBJECT(widget), kAccessibleKey) != nullptr)
        return nullptr;
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
    // The first install hooks the class, which affects every widget of it. Later installs must
    // find the hook in place, since without it GTK would never hand out the accessible stored
    // below.
    if (classAccessible() == nullptr) {
        classAccessible() = klass->get_accessible;
        klass->get_accessible = givenAccessible;
    } else if (klass->get_accessible != givenAccessible) {
        return nullptr;
    }
    // The constructor property ties the accessible to its widget from the start; gridOf depends on
    // that link.
    auto* accessible = static_cast<AtkObject*>(g_object_new(type, "widget", widget, nullptr));
    atk_object_initialize(accessible, widget);
    // The reference from g_object_new passes to the widget, which drops it when its data is
    // cleared. The pointer returned below is therefore borrowed, and callers must not unref it.
    g_object_set_data_full(G_OBJECT(widget), kAccessibleKey, accessible, g_object_unref);
    g_signal_connect(widget, "destroy", G_CALLBACK(forgetWidget), accessible);
    return accessible;
}

// ---------------------------------------------------------------- the table

struct ZwlTable {
    // The parent instance has to come first, because GObject casts between the two by address.
    GtkWidgetAccessible parent;
    // Not owned. It is null from creation until exposeGrid sets it, and during that time the table
    // reports no rows and no columns.
    wxGrid* grid;
    gchar* header;  // the text last handed out as a column description
};
struct ZwlTableClass {
    GtkWidgetAccessibleClass parent_class;
};

// A cell object holds a position and no content: name and states are read from the grid when asked
// for. Objects are made on demand, so two requests for one position give two separate objects.
struct ZwlCell {
    AtkObject parent;
    int row;
    int col;  // a column header: row -1
    gchar* text;  // the name last handed out
};
struct ZwlCellClass {
    AtkObjectClass parent_class;
};

GType zwl_table_get_type();
GType zwl_cell_get_type();
#define ZWL_TABLE(object) (G_TYPE_CHECK_INSTANCE_CAST((object), zwl_table_get_type(), ZwlTable))
#define ZWL_CELL(object) (G_TYPE_CHECK_INSTANCE_CAST((object), zwl_cell_get_type(), ZwlCell))

// The grid while its widget lives and it is not being taken apart.
wxGrid* gridOf(ZwlTable* table) {
    // Checked before the grid pointer is used: the grid is not owned, so the pointer proves
    // nothing once the widget is gone.
    if (gtk_accessible_get_widget(GTK_ACCESSIBLE(table)) == nullptr) return nullptr;
    wxGrid* grid = table->grid;
    return grid != nullptr && !grid->IsBeingDeleted() ? grid : nullptr;
}
wxGrid* gridOf(AtkTable* table) { return gridOf(ZWL_TABLE(table)); }

// The rows from the first to the last filled one: the grids keep empty
// rows below, which say nothing.
int rowsOf(wxGrid* grid) {
    if (grid == nullptr) return 0;
    // A grid with another kind of table counts all its rows. Otherwise the smaller number wins, so
    // no row is reported that the grid itself does not have: 2 filled rows in a grid of 5 give 2.
    auto* table = dynamic_cast<GridTextTable*>(grid->GetTable());
    return table != nullptr ? std::min(table->filledRows(), grid->GetNumberRows())
                            : grid->GetNumberRows();
}
int columnsOf(wxGrid* grid) { return grid != nullptr ? grid->GetNumberCols() : 0; }

// Returns a new reference that belongs to the caller. The ref_ functions pass it straight on,
// while gridChanged and tableColumnHeader have to see to its release themselves.
AtkObject* newCell(ZwlTable* table, int row, int col) {
    auto* cell = ZWL_CELL(g_object_new(zwl_cell_get_type(), nullptr));
    cell->row = row;
    cell->col = col;
    AtkObject* object = ATK_OBJECT(cell);
    atk_object_set_role(object, row < 0 ? ATK_ROLE_TABLE_COLUMN_HEADER : ATK_ROLE_TABLE_CELL);
    // Setting the parent takes a reference on the table, so tableOfCell can still reach it while
    // the cell exists.
    atk_object_set_parent(object, ATK_OBJECT(table));
    return object;
}

ZwlTable* tableOfCell(ZwlCell* cell) {
    AtkObject* parent = ATK_OBJECT(cell)->accessible_parent;
    return parent != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(parent, zwl_table_get_type())
               ? ZWL_TABLE(parent)
               : nullptr;
}

// Declared ahead because the type definition below names both functions, while their bodies need
// the functions that follow it.
void zwl_table_table_init(AtkTableIface* iface);
void zwl_table_selection_init(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(ZwlTable, zwl_table, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, zwl_table_table_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, zwl_table_selection_init))

void zwl_table_init(ZwlTable* table) {
    table->grid = nullptr;
    table->header = nullptr;
}

void zwl_table_finalize(GObject* object) {
    g_free(ZWL_TABLE(object)->header);
    // The parent's finalize goes last, as it ends by freeing the instance.
    G_OBJECT_CLASS(zwl_table_parent_class)->finalize(object);
}

// Children are the cells in row order, without the column headers. A vanished grid gives 0 times
// 0, so the table then simply looks empty.
gint tableChildren(AtkObject* object) {
    wxGrid* grid = gridOf(ZWL_TABLE(object));
    return rowsOf(grid) * columnsOf(grid);
}

AtkObject* tableChild(AtkObject* object, gint index) {
    ZwlTable* table = ZWL_TABLE(object);
    wxGrid* grid = gridOf(table);
    const int cols = columnsOf(grid);
    // The test for zero columns protects the division below. With 4 columns, index 7 becomes row
    // 1, column 3.
    if (index < 0 || cols == 0 || index >= rowsOf(grid) * cols) return nullptr;
    return newCell(table, index / cols, index % cols);
}

AtkStateSet* tableStates(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(zwl_table_parent_class)->ref_state_set(object);
    // Tells clients that the children are created on demand and should not be tracked one by one.
    // It goes together with the transient state of the cells and the "active-descendant-changed"
    // signal from gridChanged.
    atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
    return states;
}

void zwl_table_class_init(ZwlTableClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = zwl_table_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = tableChildren;
    atk->ref_child = tableChild;
    atk->ref_state_set = tableStates;
}

AtkObject* tableAt(AtkTable* table, gint row, gint col) {
    wxGrid* grid = gridOf(table);
    if (row < 0 || col < 0 || row >= rowsOf(grid) || col >= columnsOf(grid)) return nullptr;
    return newCell(ZWL_TABLE(table), row, col);
}
// The inverse of the two functions below and the same numbering as tableChild: with 4 columns, row
// 1 and column 3 give 7. The position is not checked against the grid's size.
gint tableIndexAt(AtkTable* table, gint row, gint col) {
    return row * columnsOf(gridOf(table)) + col;
}
gint tableColumnAtIndex(AtkTable* table, gint index) {
    const int cols = columnsOf(gridOf(table));
    return cols > 0 ? index % cols : -1;
}
gint tableRowAtIndex(AtkTable* table, gint index) {
    const int cols = columnsOf(gridOf(table));
    return cols > 0 ? index / cols : -1;
}
gint tableRows(AtkTable* table) { return rowsOf(gridOf(table)); }
gint tableColumns(AtkTable* table) { return columnsOf(gridOf(table)); }
const gchar* tableColumnDescription(AtkTable* table, gint col) {
    ZwlTable* self = ZWL_TABLE(table);
    wxGrid* grid = gridOf(self);
    if (grid == nullptr || col < 0 || col >= columnsOf(grid)) return nullptr;
    // One slot serves all columns, so a returned text is valid until the next call for any column.
    // The copy is needed because the UTF-8 buffer may not outlive the statement.
    g_free(self->header);
    self->header = g_strdup(grid->GetColLabelValue(col).utf8_str().data());
    return self->header;
}
AtkObject* tableColumnHeader(AtkTable* table, gint col) {
    wxGrid* grid = gridOf(table);
    if (col < 0 || col >= columnsOf(grid)) return nullptr;
    // The caller does not own it: the table keeps it as its child.
    AtkObject* header = newCell(ZWL_TABLE(table), -1, col);
    // One key per column, such as "zwl-header-2". Asking again for a column replaces its stored
    // header and releases the table's reference to the earlier one.
    g_object_set_data_full(G_OBJECT(table), ("zwl-header-" + std::to_string(col)).c_str(), header,
                           g_object_unref);
    return header;
}
// A row counts as selected when its first and last cells are; the cells between are not looked at.
// tableRowSelected applies the same test, and the two must stay in step. Without a grid the row
// count is 0, so the loop never touches the null pointer.
gint tableSelectedRows(AtkTable* table, gint** selected) {
    wxGrid* grid = gridOf(table);
    const int rows = rowsOf(grid);
    std::vector<gint> found;
    for (int row = 0; row < rows; ++row)
        if (grid->IsInSelection(row, 0) && grid->IsInSelection(row, columnsOf(grid) - 1))
            found.push_back(row);
    // selectionCount passes null because it needs just the number. Any array handed out belongs to
    // the caller, who frees it with g_free.
    if (selected != nullptr) {
        *selected = found.empty() ? nullptr : g_new(gint, found.size());
        std::copy(found.begin(), found.end(), *selected);
    }
    return static_cast<gint>(found.size());
}
gboolean tableRowSelected(AtkTable* table, gint row) {
    wxGrid* grid = gridOf(table);
    return grid != nullptr && row >= 0 && row < rowsOf(grid) && grid->IsInSelection(row, 0) &&
           grid->IsInSelection(row, columnsOf(grid) - 1);
}
gboolean tableCellSelected(AtkTable* table, gint row, gint col) {
    wxGrid* grid = gridOf(table);
    return grid != nullptr && row >= 0 && row < rowsOf(grid) && col >= 0 &&
           col < columnsOf(grid) && grid->IsInSelection(row, col);
}

void zwl_table_table_init(AtkTableIface* iface) {
    iface->ref_at = tableAt;
    iface->get_index_at = tableIndexAt;
    iface->get_column_at_index = tableColumnAtIndex;
    iface->get_row_at_index = tableRowAtIndex;
    iface->get_n_rows = tableRows;
    iface->get_n_columns = tableColumns;
    iface->get_column_description = tableColumnDescription;
    iface->get_column_header = tableColumnHeader;
    iface->get_selected_rows = tableSelectedRows;
    iface->is_row_selected = tableRowSelected;
    iface->is_selected = tableCellSelected;
}

// The selection as the cells of the selected rows.
gint selectionCount(AtkSelection* selection) {
    AtkTable* table = ATK_TABLE(selection);
    // Two selected rows in a grid of 4 columns count as 8 selected children.
    return tableSelectedRows(table, nullptr) * columnsOf(gridOf(table));
}
AtkObject* selectionAt(AtkSelection* selection, gint index) {
    AtkTable* table = ATK_TABLE(selection);
    const int cols = columnsOf(gridOf(table));
    gint* rows = nullptr;
    const gint count = tableSelectedRows(table, &rows);
    AtkObject* cell = nullptr;
    // The index runs over the selected cells alone. With rows 1 and 4 selected and 4 columns,
    // index 5 picks the second selected row, 4, and column 1.
    if (cols > 0 && index >= 0 && index < count * cols)
        cell = newCell(ZWL_TABLE(table), rows[index / cols], index % cols);
    g_free(rows);
    return cell;
}
// Unlike in selectionAt, the index here is a child's index in the whole table: with 4 columns, 17
// means row 4, column 1.
gboolean childSelected(AtkSelection* selection, gint index) {
    AtkTable* table = ATK_TABLE(selection);
    const int cols = columnsOf(gridOf(table));
    return cols > 0 && tableCellSelected(table, index / cols, index % cols);
}

void zwl_table_selection_init(AtkSelectionIface* iface) {
    iface->get_selection_count = selectionCount;
    iface->ref_selection = selectionAt;
    iface->is_child_selected = childSelected;
}

// ---------------------------------------------------------------- its cells


G_DEFINE_TYPE(ZwlCell, zwl_cell, ATK_TYPE_OBJECT)

void zwl_cell_init(ZwlCell* cell) {
    cell->row = 0;
    cell->col = 0;
    cell->text = nullptr;
}

void zwl_cell_finalize(GObject* object) {
    g_free(ZWL_CELL(object)->text);
    G_OBJECT_CLASS(zwl_cell_parent_class)->finalize(object);
}

const gchar* cellName(AtkObject* object) {
    ZwlCell* cell = ZWL_CELL(object);
    ZwlTable* table = tableOfCell(cell);
    wxGrid* grid = table != nullptr ? gridOf(table) : nullptr;
    if (grid == nullptr) return nullptr;
    // Read afresh on each call, so an edited cell gives its current text even through an older
    // object.
    const wxString text = cell->row < 0 ? grid->GetColLabelValue(cell->col)
                                        : grid->GetCellValue(cell->row, cell->col);
    // Frees the text of the previous call, which is valid no longer than that.
    g_free(cell->text);
    cell->text = g_strdup(text.utf8_str().data());
    return cell->text;
}

gint cellIndex(AtkObject* object) {
    ZwlCell* cell = ZWL_CELL(object);
    ZwlTable* table = tableOfCell(cell);
    // Headers are not among the table's children and so have no index.
    if (cell->row < 0 || table == nullptr) return -1;
    return cell->row * columnsOf(gridOf(table)) + cell->col;
}

AtkStateSet* cellStates(AtkObject* object) {
    ZwlCell* cell = ZWL_CELL(object);
    AtkStateSet* states = atk_state_set_new();
    ZwlTable* table = tableOfCell(cell);
    wxGrid* grid = table != nullptr ? gridOf(table) : nullptr;
    // A client may keep a cell while the rows shrink, so its position is checked again here. A
    // header's row of -1 passes the row test.
    if (grid == nullptr || cell->row >= rowsOf(grid) || cell->col >= columnsOf(grid)) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    for (const AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE,
                                     ATK_STATE_TRANSIENT})
        atk_state_set_add_state(states, state);
    if (grid->IsShownOnScreen()) atk_state_set_add_state(states, ATK_STATE_SHOWING);
    // Headers can be neither selected nor focused, and a row of -1 must not reach the selection
    // test.
    if (cell->row >= 0) {
        atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (grid->IsInSelection(cell->row, cell->col))
            atk_state_set_add_state(states, ATK_STATE_SELECTED);
        // The grid keeps its cursor when it loses the focus, so both are needed for a focused
        // cell.
        if (grid->HasFocus() && grid->GetGridCursorRow() == cell->row &&
            grid->GetGridCursorCol() == cell->col)
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
    return states;
}

void zwl_cell_class_init(ZwlCellClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = zwl_cell_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = cellName;
    atk->get_index_in_parent = cellIndex;
    atk->ref_state_set = cellStates;
}

// ---------------------------------------------------------- the status bar

struct ZwlStatus {
    GtkWidgetAccessible parent;
};
struct ZwlStatusClass {
    GtkWidgetAccessibleClass parent_class;
};

GType zwl_status_get_type();

G_DEFINE_TYPE(ZwlStatus, zwl_status, GTK_TYPE_WIDGET_ACCESSIBLE)

void zwl_status_init(ZwlStatus*) {}

// A change of the text is read out without the focus going there.
AtkAttributeSet* statusAttributes(AtkObject* object) {
    // The parent's list is extended, not replaced. The caller frees the whole list along with its
    // strings, which is why names and values are allocated copies and not the literals.
    AtkAttributeSet* attributes = ATK_OBJECT_CLASS(zwl_status_parent_class)->get_attributes(object);
    for (const char* name : {"live", "container-live"}) {
        auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        attribute->name = g_strdup(name);
        attribute->value = g_strdup("polite");
        attributes = g_slist_prepend(attributes, attribute);
    }
    return attributes;
}

void zwl_status_class_init(ZwlStatusClass* klass) {
    ATK_OBJECT_CLASS(klass)->get_attributes = statusAttributes;
}

// Reads the stored pointer directly instead of asking GTK, which would answer with a default
// accessible for a widget that was never given one.
AtkObject* installedAccessible(wxWindow& window) {
    GtkWidget* widget = widgetOf(window);
    return widget != nullptr ? static_cast<AtkObject*>(g_object_get_data(G_OBJECT(widget), kAccessibleKey))
                             : nullptr;
}

wxString statusTextOf(wxStatusBar& bar) {
    wxString text;
    for (int field = 0; field < bar.GetFieldsCount(); ++field) {
        const wxString part = bar.GetStatusText(field);
        // Empty fields leave no stray separator: "Ready", an empty field and "3 found" give
        // "Ready; 3 found".
        if (part.empty()) continue;
        if (!text.empty()) text += wxT("; ");
        text += part;
    }
    return text;
}

}  // namespace

namespace accessible {

void exposeGrid(wxGrid& grid, const wxString& name) {
    // The accessible goes to the inner window that draws the cells, and gridChanged looks for it
    // at the same place. A second call for the same grid gets null and changes nothing, not even
    // the name.
    AtkObject* object = install(widgetOf(*grid.GetGridWindow()), zwl_table_get_type());
    if (object == nullptr) return;
    ZWL_TABLE(object)->grid = &grid;
    atk_object_set_role(object, ATK_ROLE_TABLE);
    atk_object_set_name(object, name.utf8_str().data());
}

void gridChanged(wxGrid& grid) {
    AtkObject* object = installedAccessible(*grid.GetGridWindow());
    // A grid that was never exposed, or whose install failed, is passed over silently.
    if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, zwl_table_get_type())) return;
    g_signal_emit_by_name(object, "selection-changed");
    const int row = grid.GetGridCursorRow(), col = grid.GetGridCursorCol();
    // The selection change above is reported in any case, but the current cell just while the grid
    // has the focus. A cursor in the empty rows below the data is skipped, as those rows are not
    // exposed.
    if (!grid.HasFocus() || row < 0 || col < 0 || row >= rowsOf(&grid)) return;
    AtkObject* cell = newCell(ZWL_TABLE(object), row, col);
    g_signal_emit_by_name(object, "active-descendant-changed", cell);
    // Releases the reference from newCell once the signal has been delivered; a listener that
    // wants to keep the cell takes its own.
    g_object_unref(cell);
}

void exposeStatusBar(wxStatusBar& bar) {
    AtkObject* object = install(widgetOf(bar), zwl_status_get_type());
    if (object == nullptr) return;
    atk_object_set_role(object, ATK_ROLE_STATUSBAR);
    // Sets the starting text, against which statusChanged compares later ones.
    atk_object_set_name(object, statusTextOf(bar).utf8_str().data());
}

void statusChanged(wxStatusBar& bar) {
    AtkObject* object = installedAccessible(bar);
    if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, zwl_status_get_type())) return;
    // Kept in a variable because the buffer below may point into the string instead of holding a
    // copy.
    const wxString shown = statusTextOf(bar);
    const wxScopedCharBuffer text = shown.utf8_str();
    // Compared first so that an update with the same text is not announced again.
    const char* now = atk_object_get_name(object);
    // The name's change is the announcement.
    if (now == nullptr || std::string(now) != text.data()) atk_object_set_name(object, text.data());
}

}  // namespace accessible

#else

namespace accessible {
// Empty versions for the other platforms, so that callers need no platform checks.
void exposeGrid(wxGrid&, const wxString&) {}
void gridChanged(wxGrid&) {}
void exposeStatusBar(wxStatusBar&) {}
void statusChanged(wxStatusBar&) {}
}  // namespace accessible

#endif
