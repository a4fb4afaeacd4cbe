/*
 * Parses semantic-version strings and orders them. parse_semantic_version strips an optional
 * leading "v" and peels off build metadata after '+', which is validated and then dropped. It next
 * takes pre-release identifiers after the first '-' and finally requires exactly three all-digit
 * core numbers. compare_versions orders by core numbers, then by pre-release lists, using
 * compare_identifiers on each pair. is_newer_version combines the two and treats any unparsable
 * input as not newer.
 */
#include "update/version_order.h"

#include <algorithm>
#include <charconv>

namespace zelnar::update {

namespace {

bool all_digits(std::string_view s) {
  // An empty part is not all digits, so a core such as "1..3" fails here.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports result_out_of_range past the uint64 maximum, so "18446744073709551616" is
  // rejected rather than wrapped.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = s.find(sep, start);
    // An npos length takes the rest of the text. There is always at least one part: "" yields one
    // empty part, and "a..b" yields "a", "", "b", whose empty part the callers reject.
    parts.push_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
    if (pos == std::string_view::npos) return parts;
    start = pos + 1;
  }
}

bool valid_identifier(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numeric identifiers compare as numbers and sort before alphanumeric ones.
int compare_identifiers(const std::string& a, const std::string& b) {
  bool a_num = all_digits(a);
  bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Numbers are compared by length, then by text, which avoids any conversion: "9" < "10"
    // because it is shorter, and "12" < "13" by text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // A numeric identifier sorts before an alphanumeric one: "1" < "alpha".
  if (a_num != b_num) return a_num ? -1 : 1;
  // Byte-wise ASCII order, so uppercase sorts first: "Beta" < "alpha".
  return a.compare(b);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // '+' is split off before '-' because build metadata may itself hold '-', as in "1.0.0+build-7".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first '-' splits; later ones stay inside identifiers, so "1.0.0-rc-1" yields the
  // single identifier "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!valid_identifier(id)) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]);
  auto minor = parse_number(core[1]);
  auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release sorts after any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    // "1.0.0" ranks above "1.0.0-rc.1".
    return a.pre_release.empty() ? 1 : -1;
  }
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0)
      return c < 0 ? -1 : 1;
  }
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  // When every shared identifier is equal, the longer list wins: "1.0.0-alpha" < "1.0.0-alpha.1".
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  auto a = parse_semantic_version(offered);
  auto b = parse_semantic_version(current);
  return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace zelnar::update
