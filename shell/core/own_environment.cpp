/*
 * Records which environment variables this process set for itself, so that programs it starts can
 * be given the environment without them. set_own_variable writes through setenv and appends the
 * name to a function-local list. environment_as_started walks environ and drops every entry whose
 * name is in that list.
 */
#include "core/own_environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace zelnar {

namespace {

std::vector<std::string>& set_here() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_own_variable(const char* name, const char* value) {
  // A variable that is already present, even with an empty value, is neither changed nor recorded,
  // so it stays in the environment passed on.
  if (std::getenv(name)) return;
  ::setenv(name, value, 1);
  set_here().emplace_back(name);
}

const std::vector<std::string>& own_variables() {
  return set_here();
}

std::vector<std::string> environment_as_started() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' is taken whole as its name.
    const std::string_view name = text.substr(0, text.find('='));
    const bool own = std::any_of(set_here().begin(), set_here().end(),
                                 [name](const std::string& mine) { return mine == name; });
    if (!own) entries.emplace_back(text);
  }
  return entries;
}

}  // namespace zelnar
