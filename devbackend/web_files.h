#pragma once
// The browser edition served from a folder: files by extension with their MIME types, and
// the generated "/js/deployment.js" that points the pages at this server's own port.
#include <optional>
#include <string>

namespace zelnar::backend {

struct WebFile {
  std::string content;
  std::string mime_type;
};

// The file for a request path under `root` ("/" is "index.html"); nothing for a path that
// leaves the folder, names a directory or does not exist.
std::optional<WebFile> read_web_file(const std::string& root, const std::string& request_path);

std::string mime_type_for(const std::string& path);

// A strong validator of a file's content: the same bytes give the same quoted text.
std::string content_etag(const std::string& content);
// Whether an If-None-Match value (one validator, a list of them, or "*") names `etag`.
bool etag_matches(const std::string& if_none_match, const std::string& etag);

// "window.ZELNAR_DEPLOYMENT = {...};" from the deployment settings with this port.
std::string deployment_script(int port);

}  // namespace zelnar::backend
