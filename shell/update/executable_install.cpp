/*
 * Replaces a file in one step. The contents go to a uniquely named temporary file in the target's
 * directory, which is flushed, made executable and renamed over the target, and then the directory
 * itself is synced. Keeping the temporary file in the same directory keeps the rename within one
 * file system.
 */
#include "update/executable_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "update/update_error.h"

namespace zelnar::update {

namespace {

UpdateError system_failure(const std::string& what) {
  return UpdateError(what + ": " + std::strerror(errno));
}

// "/opt/app/zelnar" gives "/opt/app", "/zelnar" gives "/", and a bare name gives ".".
std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw system_failure("could not write the new executable");
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The rename itself must survive a power cut, so the directory entry is flushed too.
void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened is skipped, because the rename has already taken place.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void replace_executable(const std::string& target, std::string_view contents) {
  const std::string dir = directory_of(target);
  std::string pattern = dir + "/.zelnar-pro-update-XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  // mkostemp rewrites the XXXXXX in place, which is why the pattern is copied into a writable,
  // NUL-terminated buffer.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw system_failure("could not create a file beside " + target);
  const std::string temp_path(temp.data());
  try {
    write_all(fd, contents);
    if (::fsync(fd) != 0) throw system_failure("could not flush the new executable");
    if (::fchmod(fd, 0755) != 0) throw system_failure("could not make the new file executable");
    if (::close(fd) != 0) {
      // On Linux the descriptor is released even when close fails, so fd is cleared first and the
      // handler does not close it a second time.
      fd = -1;
      throw system_failure("could not close the new executable");
    }
    fd = -1;
    if (::rename(temp_path.c_str(), target.c_str()) != 0) {
      throw system_failure("could not replace " + target);
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_path.c_str());
    throw;
  }
  // Runs outside the try block: by now the target is replaced, and a failed sync neither throws
  // nor undoes it.
  sync_directory(dir);
}

}  // namespace zelnar::update
