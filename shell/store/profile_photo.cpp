// The signed-in user's picture, kept as "<user id>.bin" under "profile_photos" in the data
// directory so the page frame can show it offline. The bytes are whatever the page fetched.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/app_paths.h"
#include "common/time_text.h"
#include "store/base64.h"
#include "store/command_parts.h"

namespace zelnar::store {

namespace {

const char kSave[] =
    "INSERT INTO profile_photo (user_id, local_path, cached_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(user_id) DO UPDATE SET local_path = excluded.local_path, "
    "cached_at = excluded.cached_at";
const char kGet[] = "SELECT local_path FROM profile_photo WHERE user_id = ?1";

std::string os_error(const std::string& what, int error) {
  return what + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
}

// The user id becomes one file-name component and nothing else: it may not climb out of
// "profile_photos" or name a directory.
void check_user_id(const std::string& user_id) {
  const bool separator = user_id.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
  if (separator || user_id == "." || user_id == "..") {
    throw CommandError("profile photo refused: the user id " + Json(user_id).dump() +
                       " is not a plain file name");
  }
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(os_error("could not write " + path, errno));
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw std::runtime_error(os_error("could not write " + path, error));
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw std::runtime_error(os_error("could not write " + path, errno));
}

// The file is written before the row, so a failing database leaves the new file with the
// old row (the row only ever names the same path).
Ordered save_profile_photo(const Args& args) {
  const auto user_id = args.text("userId");
  const auto bytes = args.bytes("bytes");
  check_user_id(user_id);
  const std::string dir = ensure_app_data_dir() + "/profile_photos";
  try {
    create_directories(dir, 0700);
  } catch (const std::exception& e) {
    throw std::runtime_error("could not create " + dir + ": " + e.what());
  }
  const std::string path = dir + "/" + user_id + ".bin";
  write_file(path, bytes);
  run_once(kSave, {user_id, path, now_time_text()});
  return nullptr;
}

// A file that went missing or cannot be read answers null, as if none had been saved.
Ordered get_profile_photo(const Args& args) {
  return first_row(kGet, args.text("userId"), [](const db::Statement& row) -> Ordered {
    std::ifstream in(row.text(0), std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return base64_encode(bytes);
  });
}

}  // namespace

void add_profile_photo_commands(CommandTable& table) {
  table.add_ordered("save_profile_photo", Runs::kInline, save_profile_photo);
  table.add_ordered("get_profile_photo", Runs::kInline, get_profile_photo);
}

}  // namespace zelnar::store
