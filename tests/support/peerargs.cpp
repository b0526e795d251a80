// SPDX-License-Identifier: Apache-2.0
#include "peerargs.h"

#include <cstdlib>
#include <iostream>

// Walks argv with one shared index, which starts at the program name, so the first next() yields
// the first real argument. value() advances the same index, so next() then resumes after the
// value. Problems end in fail(), which does not return.
PeerArgs::PeerArgs(const char* program, int argc, char** argv,
                   const char* usageText)
    : m_program(program), m_usage(usageText), m_argc(argc), m_argv(argv) {}

bool PeerArgs::next() {
    if (m_index + 1 >= m_argc) return false;
    m_arg = m_argv[++m_index];
    return true;
}

const char* PeerArgs::value() {
    if (m_index + 1 >= m_argc) fail(m_arg + " needs a value");
    return m_argv[++m_index];
}

long PeerArgs::number() { return number(value()); }

long PeerArgs::number(const char* text) const {
    char* end = nullptr;
    // Base 0 lets the prefix decide: "0x10" gives 16, "10" gives 10.
    const long result = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') fail(std::string("not a number: ") + text);
    return result;
}

void PeerArgs::fail(const std::string& problem) const {
    std::cerr << m_program << ": " << problem << "\n" << m_usage;
    std::exit(2);
}
