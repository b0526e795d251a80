// Replacing a whole file so that a crash at any moment leaves either the
// old contents or the new ones, never a missing or half-written file.
#pragma once

#include <string>

namespace atomicfile {

// Writes bytes to a new file beside the one at path, forces it to the disk
// and renames it over the old one. A symbolic link at path is written
// through: its target is replaced and the link stays. The file keeps the
// mode of the one it replaces; a new one gets newFileMode less the umask.
//
// Refused, with the file at path left as it was: anything but a regular
// file (a directory, a device, also behind a link) and a link that leads
// nowhere. On every failure no temporary file is left behind.
//
// Returns the empty string on success, else why the file was not replaced.
std::string replace(const std::string& path, const std::string& bytes,
                    unsigned newFileMode = 0666);

}  // namespace atomicfile
