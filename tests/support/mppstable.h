// The MPPS instance table of the test HOME: a window reads it when it opens
// and writes it on every started or ended step, so a test that starts steps
// begins without it and leaves none behind for the next test.
#pragma once

#include "gui.h"

#include <filesystem>
#include <string>

namespace zwltest {

inline std::string mppsTableFile() { return testHome() + "/.zenti-wl-scu/mpps-instances"; }

class FreshMppsTable {
public:
    FreshMppsTable() { forget(); }
    ~FreshMppsTable() { forget(); }
    FreshMppsTable(const FreshMppsTable&) = delete;
    FreshMppsTable& operator=(const FreshMppsTable&) = delete;

private:
    static void forget() {
        std::error_code ignored;
        std::filesystem::remove(mppsTableFile(), ignored);
    }
};

}  // namespace zwltest
