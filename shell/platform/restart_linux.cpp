// Linux: the program's file from /proc/self/exe, and the restart by execve.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/own_environment.h"
#include "platform/restart.h"

namespace zelnar::platform {

namespace {

// Sockets and files opened without close-on-exec (a listening LAN port above all) would stay
// open in the restarted program and block it. Marking instead of closing keeps this process
// whole if the start fails.
void mark_descriptors_close_on_exec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= STDERR_FILENO || fd == own) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::string running_executable_path() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() &&
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::string restart_into(const std::string& executable, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  if (argv.empty()) args.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  mark_descriptors_close_on_exec();
  // The restarting worker thread may have signals blocked; the new program starts clean.
  sigset_t all_open;
  sigemptyset(&all_open);
  sigset_t previous;
  ::pthread_sigmask(SIG_SETMASK, &all_open, &previous);
  // The program starts as it was started before: what this process put in its own
  // environment is chosen anew by the new program.
  std::vector<std::string> environment = environment_as_started();
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  ::execve(executable.c_str(), args.data(), env.data());
  std::string reason = std::strerror(errno);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return reason;
}

}  // namespace zelnar::platform
