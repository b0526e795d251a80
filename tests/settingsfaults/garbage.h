// SPDX-License-Identifier: Apache-2.0
// Settings files that no run of the program wrote.
#pragma once

// Binary noise, broken group headers, lines without a key or a value, and
// between them one valid entry: OperatorsName=Op.Kept
inline const char kGarbageSettings[] =
    "\x01\x02\xff\xfe garbage\n"
    "[unterminated group\n"
    "=value without key\n"
    "no equals sign here\n"
    "OperatorsName=Op.Kept\n"
    "]]]=[[[\n"
    "\xc3\x28\xa0\xa1=\xe2\x82\n"
    "ProtocolName\n"
    "SopiudByScu=\n"
    "[/]\n";
