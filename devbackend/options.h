#pragma once
// Command-line settings of the development backend.
#include <optional>
#include <string>
#include <vector>

namespace zelnar::backend {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8003;
  std::string data_dir;
  std::string web_dir;  // empty: pages are not served
  bool faults = false;
  bool list_routes = false;  // print "METHOD PATTERN" per route and exit; needs no --data
  // The "/__dev/" routes by which a developer plays the actors no page plays.
  bool simulate = false;
  // The demo accounts' password; a setting with a default, printed at start.
  std::string demo_password = "zelnar-demo";
  long long access_ttl_seconds = 900;
  long long refresh_ttl_seconds = 30LL * 24 * 3600;
  bool large_demo = false;  // --demo-scale large: seed a new data folder at real sizes
};

// Parses argv; throws std::invalid_argument with a message naming the bad option.
Options parse_options(const std::vector<std::string>& args);
std::string usage_text();

// The options the running server was started with (token lifetimes are read by the routes).
const Options& current_options();
void set_current_options(const Options& options);

}  // namespace zelnar::backend
