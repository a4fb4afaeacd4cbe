/*
 * Looks up files in the tables linked into the executable. Each table is wrapped once in a
 * function-local static EmbeddedFiles, which only holds a reference to that table.
 */
#include "app/embedded_files.h"

#include <algorithm>

extern "C" {
extern const ZelnarEmbeddedTable zelnar_web_assets;
extern const ZelnarEmbeddedTable zelnar_app_icons;
}

namespace zelnar {

std::optional<std::string_view> EmbeddedFiles::find(std::string_view path) const {
  // The generator writes the entries sorted by path, so a binary search finds them.
  const ZelnarEmbeddedEntry* begin = table_.entries;
  const ZelnarEmbeddedEntry* end = begin + table_.count;
  const auto* it =
      std::lower_bound(begin, end, path, [](const ZelnarEmbeddedEntry& e, std::string_view key) {
        return std::string_view(e.path) < key;
      });
  // lower_bound gives the first entry not below the key, so an exact compare is still needed. The
  // answer is a view onto the table's own bytes.
  if (it == end || std::string_view(it->path) != path) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(it->data), it->size);
}

const EmbeddedFiles& web_assets() {
  static const EmbeddedFiles files(zelnar_web_assets);
  return files;
}

const EmbeddedFiles& app_icons() {
  static const EmbeddedFiles files(zelnar_app_icons);
  return files;
}

}  // namespace zelnar
