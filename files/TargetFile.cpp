/*
 * Writes a user's file by creating a hidden file with its own name beside the target, filling it,
 * then renaming it onto the target name. WriteWholeFile runs the steps in order: it refuses a
 * target that is not a regular file, calls CreateBeside, writes and closes, then calls PutInPlace
 * with replace. It unlinks the hidden file on any failure, so nothing is left behind.
 */
#include "files/TargetFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zizovez {
namespace {

// Describes the kinds that lstat can report; a symbolic link appears here only because
// NotReplaceable uses lstat, which does not follow links.
std::string Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISLNK(mode)) return "it is a symbolic link (give the file it points to)";
  if (S_ISFIFO(mode)) return "it is a FIFO, and the file needs a header written after its contents";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

// Renames without replacing: the kernel's own test where it has one, or a
// hard link, which never replaces either.
bool RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // Used when renameat2 is not available or not supported: link fails with EEXIST if the name
  // exists, so nothing is replaced, and the old name is then removed.
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

}  // namespace

std::string NotReplaceable(const std::string& path) {
  struct stat there {};
  // A path where nothing stands, or one that lstat cannot examine, counts as replaceable.
  if (lstat(path.c_str(), &there) != 0) return "";
  return S_ISREG(there.st_mode) ? "" : Kind(there.st_mode);
}

int CreateBeside(const std::string& path, std::string& partial, std::string& error) {
  // In the target's folder, so that the rename at the end stays on one file system.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = "it names a folder, not a file";
    return -1;
  }
  // With O_EXCL each name is claimed by one creator only. Only EEXIST moves on to the next of 100
  // tries. For example, /x/a.wav first tries /x/.a.wav.part-<pid>-0.
  for (int attempt = 0; attempt < 100; ++attempt) {
    partial = folder + "." + name + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  error = std::strerror(errno);
  return -1;
}

bool PutInPlace(const std::string& partial, const std::string& path, bool replace, std::string& error) {
  if (!replace) {
    if (RenameNoReplace(partial.c_str(), path.c_str())) return true;
    error =
        errno == EEXIST ? "a file of that name was made while this one was written" : std::string(std::strerror(errno));
    return false;
  }
  // What stands there now, not only what stood there at the start.
  if (const std::string why = NotReplaceable(path); !why.empty()) {
    error = why;
    return false;
  }
  if (std::rename(partial.c_str(), path.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
  if (error = NotReplaceable(path); !error.empty()) return false;
  std::string partial;
  const int fd = CreateBeside(path, partial, error);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A write that returns zero ends the loop without a reason of its own, so EIO is reported when
  // errno holds none.
  const int failure = done < bytes.size() ? (errno != 0 ? errno : EIO) : 0;
  const bool closed = close(fd) == 0;
  if (failure != 0 || !closed) {
    error = std::strerror(failure != 0 ? failure : errno);
    unlink(partial.c_str());
    return false;
  }
  if (!PutInPlace(partial, path, true, error)) {
    unlink(partial.c_str());
    return false;
  }
  return true;
}

}  // namespace zizovez
