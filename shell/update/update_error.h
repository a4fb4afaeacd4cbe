#pragma once
// The one failure type of the update check. Its text stays inside the program: a failed
// check ends quietly and the user never sees it.
#include <stdexcept>
#include <string>

namespace zelnar::update {

class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace zelnar::update
