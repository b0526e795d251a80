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

// The rows as CSV: UTF-8 text as given, fields separated by commas, every
// record ending with CRLF.
std::string csvText(const std::vector<std::vector<std::string>>& rows);

struct Outcome {
    bool ok = true;
    bool cancelled = false;
    std::size_t written = 0;  // files (or entries) written
    std::string error;        // why not, naming the file
};

// Called after each entry with the number done and the total; returning
// false stops the export after that entry.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

Outcome writeCsv(const std::string& path, const std::vector<std::vector<std::string>>& rows);

// The name of the index-th (from 0) response file: rsp0001.dcm, ...
std::string responseFileName(std::size_t index);

// Each response (WLSCU::rpResults::EncodedResponse) as a DICOM file with
// a meta header, explicit VR little endian, into the directory; files of
// the same names there are replaced.
Outcome writeDicomFiles(const std::string& directory,
                        const std::vector<const std::string*>& encodedResponses,
                        const Progress& progress = Progress());

// The responses as one JSON array of DICOM JSON objects (PS3.18 F.2),
// values in UTF-8.
Outcome writeJson(const std::string& path,
                  const std::vector<const std::string*>& encodedResponses,
                  const Progress& progress = Progress());

}  // namespace worklistexport
