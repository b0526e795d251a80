// SPDX-License-Identifier: Apache-2.0
#include "gate.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcistrmf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zwlfuzz {

// Reads the same bytes up to twice: first through an in-memory file that leaves values unloaded,
// then, only if that pass reached the end, from a buffer into the caller's dataset.
bool declaresOnlyWhatItHolds(const uint8_t* data, size_t size, E_TransferSyntax syntax) {
    static const int fd = memfd_create("message", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // One descriptor serves every call, so truncating first keeps the tail of a longer earlier
    // input out of this one.
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    DcmInputFileStream file(path.c_str());
    DcmDataset skimmed;
    skimmed.transferInit();
    // The final 0 is the longest value loaded at once; longer ones are skipped in the file.
    const OFCondition read = skimmed.read(file, syntax, EGL_noChange, 0);
    const bool whole = read.good() && skimmed.transferState() == ERW_ready;
    skimmed.transferEnd();
    return whole;
}

bool readWholeDataSet(const uint8_t* data, size_t size, E_TransferSyntax syntax,
                      DcmDataset& dataset) {
    if (!declaresOnlyWhatItHolds(data, size, syntax)) return false;
    DcmInputBufferStream stream;
    stream.setBuffer(data, static_cast<offile_off_t>(size));
    // Marks the buffer as final; otherwise a short input would look like one still waiting for
    // bytes.
    stream.setEos();
    dataset.transferInit();
    const OFCondition read = dataset.read(stream, syntax);
    // Taken before transferEnd, which resets the state.
    const bool complete = dataset.transferState() == ERW_ready;
    dataset.transferEnd();
    return read.good() && complete;
}

}  // namespace zwlfuzz
