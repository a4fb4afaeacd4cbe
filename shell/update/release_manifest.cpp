/*
 * Parses the manifest without parser exceptions and takes the first platform key, in platform_keys
 * order, that has an object entry. Missing or non-string text fields read as empty, so required
 * fields are checked by emptiness.
 */
#include "update/release_manifest.h"

#include <nlohmann/json.hpp>

#include "update/update_error.h"

namespace zelnar::update {

namespace {

using Json = nlohmann::json;

std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

OfferedRelease read_release_manifest(const std::string& body, const PlatformInfo& platform) {
  // With false as the last argument, a parse error yields a discarded value instead of throwing,
  // and that value then fails the object test.
  Json manifest = Json::parse(body, nullptr, false);
  if (!manifest.is_object()) throw UpdateError("manifest is not a JSON object");
  OfferedRelease release;
  release.version = text_field(manifest, "version");
  if (release.version.empty()) throw UpdateError("manifest has no version");
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    throw UpdateError("manifest has no platforms");
  }
  for (const std::string& key : platform_keys(platform)) {
    auto entry = platforms->find(key);
    // A missing or non-object entry falls through to the next key, but a found entry without url
    // or signature ends the search with an error instead of trying the less specific key.
    if (entry == platforms->end() || !entry->is_object()) continue;
    release.url = text_field(*entry, "url");
    release.signature = text_field(*entry, "signature");
    if (release.url.empty()) throw UpdateError("platform " + key + " has no url");
    if (release.signature.empty()) throw UpdateError("platform " + key + " has no signature");
    return release;
  }
  // The error names the last key, the plain target-arch form such as "linux-x86_64".
  throw UpdateError("manifest has no entry for " + platform_keys(platform).back());
}

}  // namespace zelnar::update
