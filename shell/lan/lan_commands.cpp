/*
 * Registers the LAN commands on the table: the start command builds a host config from the page's
 * arguments and the options, starts the host and answers its status, and the call command forwards
 * one request to a host. Failures reach the caller as CommandError texts.
 */
#include "lan/lan_commands.h"

#include <stdexcept>

#include "lan/lan_call.h"
#include "lan/lan_host.h"

namespace zelnar::lan {

namespace {

using Ordered = nlohmann::ordered_json;

// Keys keep this order in the answer: host, port, name, pharmacy_id.
Ordered found_json(const Found& found) {
  Ordered out;
  out["host"] = found.host;
  out["port"] = found.port;
  out["name"] = found.name;
  out["pharmacy_id"] = found.pharmacy_id;
  return out;
}

}  // namespace

void register_lan_commands(CommandTable& table, LanCommandOptions options) {
  table.add_ordered("lan_host_start", Runs::kInline, [options](const Args& args) {
    HostConfig config;
    config.port = args.port("port");
    config.key = args.text("key");
    config.name = args.text("name");
    config.pharmacy_id = args.text("pharmacyId");
    config.discovery_port = options.discovery_port;
    // The path is looked up only when a host starts; its runtime_error text becomes the command's
    // error.
    try {
      config.db_path = options.db_path();
    } catch (const std::runtime_error& e) {
      throw CommandError(e.what());
    }
    if (auto error = start(config)) throw CommandError(*error);
    return host_status_json(status());
  });

  table.add("lan_host_stop", Runs::kInline, [](const Args&) {
    stop();
    return Json();
  });

  table.add_ordered("lan_host_status", Runs::kInline,
                    [](const Args&) { return host_status_json(status()); });

  table.add_ordered("lan_discover", Runs::kPool, [options](const Args&) {
    Ordered out = Ordered::array();
    for (const Found& found :
         discover(options.discovery_port, options.discover_time, options.discover_address)) {
      out.push_back(found_json(found));
    }
    return out;
  });

  table.add("lan_call", Runs::kPool, [](const Args& args) {
    LanCallRequest request;
    request.base = args.text("base");
    request.key = args.text("key");
    request.method = args.text("method");
    request.path = args.text("path");
    request.body = args.text_or_null("body");
    LanCallResult result = lan_call(request);
    // The error keeps lan_call's prefix, so the caller tells a refusal ("401:") from an
    // unreachable host.
    if (!result.ok) throw CommandError(result.text);
    return Json(std::move(result.text));
  });
}

}  // namespace zelnar::lan
