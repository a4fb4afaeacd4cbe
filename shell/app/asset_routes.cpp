/*
 * Maps a request path under the shell's scheme to an embedded file and its content type.
 * normalize_request_path strips the leading slashes and decodes %XX escapes. resolve_asset feeds
 * the decoded path, then that path plus ".html", then the start page to the caller's lookup.
 * content_type_for takes the type from the extension of whichever candidate answered. Because the
 * lookup is passed in, these rules run without any embedded table.
 */
#include "app/asset_routes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace zelnar {

namespace {

// Gives the value of one hex digit in either case, or -1 so that the caller can keep a malformed
// escape as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Text types carry the charset so pages written in UTF-8 (Swahili names, "…") show right.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"webmanifest", "application/manifest+json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

}  // namespace

std::string normalize_request_path(std::string_view uri_path) {
  while (!uri_path.empty() && uri_path.front() == '/') uri_path.remove_prefix(1);
  std::string out;
  out.reserve(uri_path.size());
  for (size_t i = 0; i < uri_path.size(); ++i) {
    // An escape needs two characters after the '%'. A "%4" at the end, or "%zz", is copied through
    // unchanged. Example: "/a%20b" becomes "a b".
    if (uri_path[i] == '%' && i + 2 < uri_path.size()) {
      const int hi = hex_value(uri_path[i + 1]);
      const int lo = hex_value(uri_path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(uri_path[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot only counts when it lies in the last path segment. In "v1.2/readme" the dot comes before
  // the slash, so the file gets the generic type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The extension is compared case-insensitively, so "logo.PNG" gets image/png.
  const std::string ext = lower(path.substr(dot + 1));
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<AssetAnswer> resolve_asset(std::string_view uri_path, const AssetLookup& lookup) {
  const std::string path = normalize_request_path(uri_path);
  // For "/about" the tries are "about", "about.html" and "index.html". For "/" the empty path is
  // skipped, so ".html" is tried and then the start page.
  const std::string candidates[] = {path, path + ".html", std::string(kStartPage)};
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    if (auto body = lookup(candidate)) {
      return AssetAnswer{candidate, *body, content_type_for(candidate)};
    }
  }
  return std::nullopt;
}

}  // namespace zelnar
