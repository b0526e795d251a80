// SPDX-License-Identifier: Apache-2.0
// Writers of what the worklist shows: the grid as CSV, and received
// responses as DICOM files (one per response, named rsp0001.dcm, ...) or
// as one DICOM JSON document. No window code.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace worklistexport {

// One CSV field (RFC 4180): quoted when it holds a comma, a double quote,
// CR or LF; quotes inside are doubled.
std::string csvField(const std::string& text);

// A CSV field that a spreadsheet keeps as text when keepAsText is set and
// it would read the text as a number or date ("00123" stays 00123): written
// as ="00123". Otherwise csvField.
std::string csvCell(const std::string& text, bool keepAsText);

// The rows as CSV: UTF-8 text as given, fields separated by commas, every
// record ending with CRLF. The first row names the columns; in the others
// the columns marked in keepAsText are kept as text (csvCell).
std::string csvText(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<bool>& keepAsText = {});

// Starts a CSV file: spreadsheet programs opened by a double click read
// the file as UTF-8 only after it.
inline const std::string kUtf8ByteOrderMark = "\xEF\xBB\xBF";

struct Outcome {
    bool ok = true;
    bool cancelled = false;
    std::size_t written = 0;  // files (or entries) written
    std::string error;        // why not, naming the file
};

// Called after each entry with the number done and the total; returning
// false stops the export after that entry.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// Every file below is made new and private (0600) beside its target and
// moved into place when whole, never written through a link. A target that
// exists already is replaced only with replace set (the operator agreed);
// otherwise the export fails and leaves it as it was.

// The byte-order mark, then csvText.
Outcome writeCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                 const std::vector<bool>& keepAsText = {}, bool replace = false);

// The name of the index-th (from 0) response file: rsp0001.dcm, ...
std::string responseFileName(std::size_t index);

// The files of an earlier export in the directory (rsp0001.dcm, ...), sorted.
std::vector<std::string> responseFilesIn(const std::string& directory);

// Each response (WLSCU::rpResults::EncodedResponse) as a DICOM file with
// a meta header, explicit VR little endian, into the directory. A
// directory that holds an earlier export is refused unless replace is set;
// then the earlier files are replaced or removed, so that what the
// directory holds afterwards is this export alone (as far as it got).
Outcome writeDicomFiles(const std::string& directory,
                        const std::vector<const std::string*>& encodedResponses,
                        const Progress& progress = Progress(), bool replace = false);

// The responses as one JSON array of DICOM JSON objects (PS3.18 F.2),
// values in UTF-8.
Outcome writeJson(const std::string& path,
                  const std::vector<const std::string*>& encodedResponses,
                  const Progress& progress = Progress(), bool replace = false);

}  // namespace worklistexport
