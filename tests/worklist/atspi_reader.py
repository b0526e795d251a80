#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Reads a running zenti-wl-scu over AT-SPI as a screen reader does: the
# tables by their names (rows, column headers, the cells of every row,
# the selected rows) and the status bar's text. Prints one line per fact.
#
#   atspi_reader.py PID
import sys
import time

import pyatspi


def find(node, wanted, depth=0):
    if node is None or depth > 40:
        return []
    found = [node] if wanted(node) else []
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        # A table's cells are read through the table, not walked.
        if child is not None and child.getRole() in (pyatspi.ROLE_TABLE_CELL,):
            continue
        found += find(child, wanted, depth + 1)
    return found


def application(pid, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.1)
    return None


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if app is None:
        print("no application")
        return 1
    for table in find(app, lambda n: n.getRole() == pyatspi.ROLE_TABLE):
        t = table.queryTable()
        print("table %s: %d rows, %d columns" % (table.name, t.nRows, t.nColumns))
        print("headers: " + " | ".join(t.getColumnDescription(c) for c in range(t.nColumns)))
        for r in range(t.nRows):
            print("row %d: %s" % (r, " | ".join(t.getAccessibleAt(r, c).name
                                                for c in range(t.nColumns))))
        print("selected: " + " ".join(str(r) for r in t.getSelectedRows()))
    for bar in find(app, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR):
        print("status: " + bar.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
