// SPDX-License-Identifier: Apache-2.0
#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zwltest {

// Creates a directory whose unique name mkdtemp fills in, and deletes it on destruction, ignoring
// errors rather than throwing.
TempDir::TempDir() {
    char templ[] = "/tmp/zwltest-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace zwltest
