#pragma once
// A stock test suite's own backend, started once for the suite, and the owner's calls to it.
// Suites run one after another, so each one's SetUpTestSuite starts it and TearDownTestSuite
// stops it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend_process.h"

namespace zelnar::backend::testing {

class StockSuite : public ::testing::Test {
 protected:
  static void start(std::vector<std::string> args = {}) {
    server_ = std::make_unique<BackendProcess>(std::move(args));
    owner_ = server_->token_for(kOwnerPhone);
  }
  static void TearDownTestSuite() { server_.reset(); }

  static BackendProcess& server() { return *server_; }
  static const std::string& owner() { return owner_; }
  static Answer api(const std::string& method, const std::string& path,
                    const Json& body = nullptr) {
    return server_->api(method, path, owner_, body);
  }

 private:
  static inline std::unique_ptr<BackendProcess> server_;
  static inline std::string owner_;
};

}  // namespace zelnar::backend::testing
