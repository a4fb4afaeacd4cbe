/*
 * Serves the browser edition's files from a folder. read_web_file maps a request path to a regular
 * file under the root and refuses anything that leaves it, naming its type through mime_type_for.
 * content_etag and etag_matches let a caller answer a conditional GET from the bytes alone, and
 * deployment_script writes the settings script carrying the port the server is bound to.
 */
#include "devbackend/web_files.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "common/settings.h"

namespace zelnar::backend {

namespace fs = std::filesystem;

std::string mime_type_for(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".pdf", "application/pdf"},
  };
  const std::string ext = fs::path(path).extension().string();
  auto it = types.find(ext);
  // An unknown or absent extension falls back to a generic binary type; the lookup is
  // case-sensitive, so ".PNG" falls back too.
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<WebFile> read_web_file(const std::string& root, const std::string& request_path) {
  // Leading slashes are stripped so that joining with the root appends to it; an absolute
  // right-hand path would replace the root.
  std::string relative = request_path;
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  // An empty path, as for "/", means the folder's index.
  if (relative.empty()) relative = "index.html";
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  for (const auto& part : fs::path(relative)) {
    // Any ".." part is refused before the file system is asked, so the text alone cannot climb out
    // of the folder.
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // weakly_canonical resolves links along the parts that exist, so the prefix check below sees
  // where a link really leads. A missing file still canonicalises and is then turned away by
  // is_regular_file.
  const fs::path file = fs::weakly_canonical(base / relative, ec);
  if (ec) return std::nullopt;
  // A link inside the folder must not lead out of it.
  auto mismatch = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  // The file lies inside the root only when every part of the base leads its parts, that is when
  // mismatch.first reaches base.end(). Directories fail the regular-file test.
  if (mismatch.first != base.end() || !fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return WebFile{content.str(), mime_type_for(file.string())};
}

std::string content_etag(const std::string& content) {
  char text[48];
  // The content's std::hash padded to 16 hex digits, a dash, then the byte count in hex, all
  // quoted. Equal bytes give equal text within one run of the server.
  std::snprintf(text, sizeof(text), "\"%016zx-%zx\"", std::hash<std::string>{}(content),
                content.size());
  return text;
}

bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  std::istringstream list(if_none_match);
  std::string item;
  while (std::getline(list, item, ',')) {
    const auto first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    // Spaces and tabs around each comma-separated item are cut before it is compared.
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    // A weak validator ("W/...") matches by its value, as the comparison for GET allows.
    if (item.rfind("W/", 0) == 0) item.erase(0, 2);
    // "*" matches whatever file is there.
    if (item == "*" || item == etag) return true;
  }
  return false;
}

std::string deployment_script(int port) {
  nlohmann::json settings = load_settings();
  // The bound port overrides any stored one, so the pages reach this server even when it was given
  // a free port.
  settings["dev_backend_port"] = port;
  return "// Deployment settings of this development backend.\n" + page_settings_script(settings);
}

}  // namespace zelnar::backend
