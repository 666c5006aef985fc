// The files the programs write for the user (recordings, pictures, the
// calibration profiles) are written beside their name and renamed over it
// when whole, so that a failed run leaves what was there. Only a regular file
// is ever replaced: a device, a FIFO, a folder or a symbolic link standing at
// the name is refused, never swapped for a file of ours.
#pragma once

#include <string>
#include <string_view>

namespace zizovez {

// What stands at `path` that may not be replaced, in words ("it is a
// directory"); empty when nothing is there or a regular file is.
std::string NotReplaceable(const std::string& path);

// Creates a new, empty file in `path`'s folder under a hidden name of its
// own (`partial`), with the mode a new file there would get. Its descriptor,
// or -1 with `error` saying why.
int CreateBeside(const std::string& path, std::string& partial, std::string& error);

// Gives the finished `partial` the name `path`. With `replace` false this
// fails if a file of that name exists at that moment, whoever made it; with
// `replace` true it fails if what is there is not a regular file. On failure
// `partial` is left as it is and `error` says why.
bool PutInPlace(const std::string& partial, const std::string& path, bool replace, std::string& error);

// Writes `bytes` as the whole of `path` that way, every write checked, and
// replaces a regular file of that name. False, with `error` saying why and
// nothing left behind, if it could not.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace zizovez
