/*
 * Checks that resolve_asset maps a request path onto a file table and that content_type_for picks
 * a media type from a path's extension. The tests hand resolve_asset a lookup over kFiles, so each
 * answer can be checked twice: by the path it claims to serve and by the body that the lookup
 * returned for that path. The cases cover the root, a name without ".html", doubled leading
 * slashes, percent escapes, and unknown or malformed paths, which all end on index.html.
 */
#include "app/asset_routes.h"

#include <gtest/gtest.h>

#include <map>

namespace zelnar {
namespace {

// std::less<> lets find take a string_view without building a std::string; "a b.html" holds a
// space, so reaching it from "/a%20b" needs both the decoding and the ".html" retry.
const std::map<std::string, std::string, std::less<>> kFiles{
    {"index.html", "start"},    {"pos.html", "counter"},
    {"js/api.js", "api"},       {"vendor/phosphor/regular/style.css", "icons"},
    {"a b.html", "blank name"},
};

// Returns a view into kFiles' own strings, which live for the whole run, or nullopt for a name the
// table lacks.
std::optional<std::string_view> lookup(std::string_view path) {
  auto it = kFiles.find(path);
  if (it == kFiles.end()) return std::nullopt;
  return std::string_view(it->second);
}

TEST(AssetRoutes, ResolvesPathsWithHtmlRetryAndStartPageFallback) {
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/pos.html", "pos.html"},
      {"/pos", "pos.html"},
      {"/js/api.js", "js/api.js"},
      {"//js/api.js", "js/api.js"},
      {"/vendor/phosphor/regular/style.css", "vendor/phosphor/regular/style.css"},
      {"/a%20b", "a b.html"},
      {"/no-such-page", "index.html"},
      {"/js/missing.js", "index.html"},
      {"/js/", "index.html"},
      {"/%zz", "index.html"},
  };
  for (const Case& c : cases) {
    const auto answer = resolve_asset(c.request, lookup);
    ASSERT_TRUE(answer) << c.request;
    EXPECT_EQ(answer->path, c.served) << c.request;
    // kFiles.at throws for a name that is not in the table, so a mistyped expected path fails the
    // test instead of comparing against nothing.
    EXPECT_EQ(answer->body, kFiles.at(c.served)) << c.request;
  }
}

TEST(AssetRoutes, NothingWhenEvenTheStartPageIsMissing) {
  // A store that finds nothing leaves even the index.html fallback empty, so resolve_asset must
  // return no answer rather than a body.
  const AssetLookup empty = [](std::string_view) { return std::optional<std::string_view>(); };
  EXPECT_FALSE(resolve_asset("/index.html", empty));
}

TEST(AssetRoutes, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // "css/app.CSS" expects the extension to match whatever its case, and "v1.2/README" expects a
  // dot in a directory name not to count as an extension.
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"js/api.js", "text/javascript; charset=utf-8"},
      {"css/app.CSS", "text/css; charset=utf-8"},
      {"manifest.json", "application/json; charset=utf-8"},
      {"images/logo.svg", "image/svg+xml"},
      {"images/photo.jpeg", "image/jpeg"},
      {"vendor/leaflet/images/marker-icon.png", "image/png"},
      {"vendor/phosphor/regular/Phosphor.woff2", "font/woff2"},
      {"vendor/phosphor/regular/Phosphor.ttf", "font/ttf"},
      {"README", "application/octet-stream"},
      {"v1.2/README", "application/octet-stream"},
      {"data.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace zelnar
