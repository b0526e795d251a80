// SPDX-License-Identifier: Apache-2.0
// Replacing a whole file so that a crash at any moment leaves either the
// old contents or the new ones, never a missing or half-written file; and
// the program's private files, which hold patient data.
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
// nowhere. On every failure no temporary file is left behind, and the
// temporary files that an earlier replace of the same file left when its
// process died are removed first.
//
// Returns the empty string on success, else why the file was not replaced.
std::string replace(const std::string& path, const std::string& bytes,
                    unsigned newFileMode = 0666);

// As replace, for a file only this user may read and write: the new file
// gets mode 0600 whatever the mode of the one it replaces.
std::string replacePrivate(const std::string& path, const std::string& bytes);

// Opens a file for appending that only this user may read and write: a new
// one is made with mode 0600, an existing one is set to 0600. Refused: a
// symbolic link at path (it is never followed), anything but a regular
// file and a file with more than one link (its mode is left alone); the
// check is made on the opened file, so nothing can be swapped in between. Returns the descriptor (close-on-exec), or -1 with the reason in
// *error; *refused tells a refusal from a file that could not be opened.
int openPrivateAppend(const std::string& path, std::string* error, bool* refused = nullptr);

// Sets an existing regular file to mode 0600; a link (symbolic or a file
// of more than one name), anything else and a missing file are left alone.
void makePrivate(const std::string& path);

// Makes the directory (mode 0700) or, when it exists and belongs to this
// user, takes the rights of everybody else away from it. Returns the empty
// string on success, else why not.
std::string makePrivateDirectory(const std::string& path);

}  // namespace atomicfile
