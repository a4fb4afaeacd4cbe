/*
 * Turns the command-line flags into an Options value and keeps one process-wide copy of it.
 * parse_options checks flags one at a time, and anything left out keeps the value a default
 * Options has; main stores the result with set_current_options, after which current_options
 * returns that copy by reference.
 */
#include "devbackend/options.h"

#include <stdexcept>

namespace zelnar::backend {

namespace {

Options g_options;

long long parse_number(const std::string& flag, const std::string& text, long long min) {
  size_t used = 0;
  long long value = 0;
  try {
    // stoll's failures, bad text or out of range, are turned into used = 0 so the one message
    // below covers them. Trailing text fails too: "80x" uses 2 of its 3 characters.
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < min) {
    throw std::invalid_argument(flag + " needs a whole number of at least " + std::to_string(min));
  }
  return value;
}

}  // namespace

std::string usage_text() {
  return "usage: zelnar-dev-backend --data DIR [--port 8003] [--host 127.0.0.1] [--web DIR]\n"
         "                          [--faults] [--simulate] [--demo-password W] [--access-ttl SECONDS]\n"
         "                          [--refresh-ttl SECONDS] [--demo-scale default|large]\n"
         "       zelnar-dev-backend --list-routes\n";
}

Options parse_options(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Takes the next argument and moves i past it, so the loop never reads a value as a flag; a
    // flag at the end with no value throws.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--port") {
      o.port = static_cast<int>(parse_number(flag, value(), 0));
      // Checked after parsing, so 70000 passes parse_number and is refused here.
      if (o.port > 65535) throw std::invalid_argument("--port must be at most 65535");
    } else if (flag == "--host") {
      o.host = value();
    } else if (flag == "--data") {
      o.data_dir = value();
    } else if (flag == "--web") {
      o.web_dir = value();
    } else if (flag == "--faults") {
      o.faults = true;
    } else if (flag == "--list-routes") {
      o.list_routes = true;
    } else if (flag == "--simulate") {
      o.simulate = true;
    } else if (flag == "--demo-password") {
      o.demo_password = value();
      if (o.demo_password.empty()) throw std::invalid_argument("--demo-password must not be empty");
    } else if (flag == "--access-ttl") {
      o.access_ttl_seconds = parse_number(flag, value(), 1);
    } else if (flag == "--refresh-ttl") {
      o.refresh_ttl_seconds = parse_number(flag, value(), 1);
    } else if (flag == "--demo-scale") {
      const std::string scale = value();
      if (scale != "default" && scale != "large") {
        throw std::invalid_argument("--demo-scale must be default or large");
      }
      o.large_demo = scale == "large";
    } else {
      throw std::invalid_argument("unknown option " + flag);
    }
  }
  // Checked after all flags, so order does not matter; a repeated flag keeps its last value.
  if (o.data_dir.empty() && !o.list_routes) throw std::invalid_argument("--data DIR is required");
  return o;
}

const Options& current_options() {
  return g_options;
}
void set_current_options(const Options& options) {
  g_options = options;
}

}  // namespace zelnar::backend
