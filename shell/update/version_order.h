#pragma once
// Semantic-version order for deciding whether an offered release is newer than the one
// running. Downgrades are never offered to the installer, so only "strictly newer" matters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelnar::update {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]", an optional leading "v" allowed; nullopt otherwise.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// <0, 0, >0 like strcmp; build metadata never counts.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// True only when both texts parse and `offered` is strictly newer than `current`.
bool is_newer_version(std::string_view offered, std::string_view current);

}  // namespace zelnar::update
