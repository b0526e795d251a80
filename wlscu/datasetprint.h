// SPDX-License-Identifier: Apache-2.0
// A response identifier written to the console as the toolkit's dataset
// dump writes it, at about the cost of writing the text.
#pragma once

#include <ostream>

class DcmDataset;

namespace wlscu {

enum class PeerValues {
    Raw,      // the value bytes as they came, as the toolkit prints them
    Escaped,  // a value with a control byte as printablePeerText shows it
};

// Writes to `out` the bytes that dataset.print(out) writes with the
// toolkit's default options: the same lines, the same padding, the same
// names. Text values, sequences and items are written here; every other
// kind of element (binary, numbers, tags, anything not loaded) is handed to
// the toolkit's own printer at its place. With PeerValues::Escaped a text
// value that holds a control byte (a line end, an escape sequence) is
// written escaped, so that a peer cannot start a line of its own; every
// other value is written byte for byte as before. Flushes `out` at the end.
void printDataset(std::ostream& out, DcmDataset& dataset, PeerValues values);

}  // namespace wlscu
