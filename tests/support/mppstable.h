// SPDX-License-Identifier: Apache-2.0
// The MPPS journal of the test HOME (and the table file an older program
// kept beside it): a window reads them when it opens and appends to the
// journal on every command on a step, so a test that starts steps begins
// without them and leaves none behind for the next test.
#pragma once

#include "gui.h"

#include <filesystem>
#include <string>

namespace zwltest {

inline std::string mppsDirectory() { return testHome() + "/.zenti-wl-scu"; }
inline std::string mppsJournalFile() { return mppsDirectory() + "/mpps-journal"; }
inline std::string mppsTableFile() { return mppsDirectory() + "/mpps-instances"; }

class FreshMppsTable {
public:
    FreshMppsTable() { forget(); }
    ~FreshMppsTable() { forget(); }
    FreshMppsTable(const FreshMppsTable&) = delete;
    FreshMppsTable& operator=(const FreshMppsTable&) = delete;

    static void forget() {
        std::error_code ignored;
        std::filesystem::remove(mppsJournalFile(), ignored);
        std::filesystem::remove(mppsTableFile(), ignored);
    }
};

}  // namespace zwltest
