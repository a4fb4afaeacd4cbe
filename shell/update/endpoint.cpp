/*
 * Fills in the update address template and checks its scheme. expand_endpoint copies the text
 * between placeholder matches and splices in each value; is_https_address compares the scheme by
 * hand, ignoring case.
 */
#include "update/endpoint.h"

#include <cctype>
#include <regex>

namespace zelnar::update {

std::string expand_endpoint(const std::string& endpoint, const std::string& current_version,
                            const PlatformInfo& platform) {
  // Groups 1 and 3 choose the plain and encoded braces independently, so a mixed form such as
  // "{{arch%7D%7D" also matches.
  static const std::regex placeholder(
      R"((\{\{|%7[Bb]%7[Bb])(current_version|target|arch|bundle_type)(\}\}|%7[Dd]%7[Dd]))");
  std::string out;
  auto last = endpoint.cbegin();
  for (std::sregex_iterator it(endpoint.begin(), endpoint.end(), placeholder), end; it != end;
       ++it) {
    const std::smatch& m = *it;
    // Copies the text since the previous match, then moves last past this one; the tail after the
    // final match is appended after the loop.
    out.append(last, m[0].first);
    const std::string name = m[2].str();
    if (name == "current_version") out += current_version;
    if (name == "target") out += platform.target;
    if (name == "arch") out += platform.arch;
    if (name == "bundle_type") out += platform.bundle_type;
    last = m[0].second;
  }
  out.append(last, endpoint.cend());
  return out;
}

bool is_https_address(const std::string& address) {
  static const std::string kScheme = "https://";
  if (address.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
  }
  char first = address[kScheme.size()];
  return first != '/' && first != '?' && first != '#';
}

}  // namespace zelnar::update
