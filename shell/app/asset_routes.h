#pragma once
// Which embedded file answers a request under zelnar://shell.localhost, and as what type.
// Kept free of WebKit so the rules are tested without a display.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelnar {

// The page that answers "/" and every path that matches nothing else.
inline constexpr std::string_view kStartPage = "index.html";
// Served generated from the deployment settings instead of the file in web/.
inline constexpr std::string_view kDeploymentScriptPath = "js/deployment.js";

struct AssetAnswer {
  std::string path;       // the embedded path that answered
  std::string_view body;  // points into the embedded table (or the caller's generated text)
  std::string content_type;
};

using AssetLookup = std::function<std::optional<std::string_view>(std::string_view)>;

// The request path with its leading slashes removed and %XX escapes decoded.
std::string normalize_request_path(std::string_view uri_path);

// The path itself, else the path + ".html", else the start page. Empty when even the start
// page is missing from `lookup`.
std::optional<AssetAnswer> resolve_asset(std::string_view uri_path, const AssetLookup& lookup);

// "text/html; charset=utf-8" and so on by extension; "application/octet-stream" otherwise.
std::string content_type_for(std::string_view path);

}  // namespace zelnar
