// SPDX-License-Identifier: Apache-2.0
// The command line of the tests' peers: options, their values, numbers.
#pragma once

#include <string>

class PeerArgs {
public:
    // usageText is printed after a problem (may be empty).
    PeerArgs(const char* program, int argc, char** argv, const char* usageText);

    // Moves to the next argument; false when there is none.
    bool next();
    const std::string& arg() const { return m_arg; }
    // The value that follows the current option.
    const char* value();
    // That value, or the given text, as a number: decimal or 0x-prefixed.
    long number();
    long number(const char* text) const;

    // Says what is wrong, prints the usage and ends the program (status 2).
    [[noreturn]] void fail(const std::string& problem) const;

private:
    std::string m_program;
    const char* m_usage;
    int m_argc;
    char** m_argv;
    int m_index = 0;
    std::string m_arg;
};
