#pragma once
// Files compiled into the executable (see cmake/EmbedFiles.cmake): the pages of web/ and the
// application icons. The table is read-only and lives as long as the process.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" {
struct ZelnarEmbeddedEntry {
  const char* path;
  const unsigned char* data;
  uint64_t size;
};
struct ZelnarEmbeddedTable {
  uint64_t count;
  const ZelnarEmbeddedEntry* entries;
};
}

namespace zelnar {

// One folder's files, looked up by their path relative to the folder ("js/api.js").
class EmbeddedFiles {
 public:
  explicit EmbeddedFiles(const ZelnarEmbeddedTable& table) : table_(table) {}

  std::optional<std::string_view> find(std::string_view path) const;
  size_t size() const { return table_.count; }

 private:
  const ZelnarEmbeddedTable& table_;
};

// The pages served under the shell's scheme.
const EmbeddedFiles& web_assets();
// The application icons of shell/icons.
const EmbeddedFiles& app_icons();

}  // namespace zelnar
