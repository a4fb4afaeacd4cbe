/*
 * Runs one command from the command line: it parses the optional JSON, dispatches the command and
 * prints the reply.
 */
#include "app/invoke_cli.h"

#include <ostream>

namespace zelnar {

int run_invoke(const CommandTable& table, const std::string& name,
               const std::optional<std::string>& json_args, std::ostream& out, std::ostream& err) {
  Json args = Json::object();
  if (json_args) {
    args = Json::parse(*json_args, nullptr, false);
    // A parse failure, or a non-object such as "[1]", returns 1 before anything is dispatched.
    if (args.is_discarded() || !args.is_object()) {
      err << "invalid JSON arguments: expected one JSON object, got " << *json_args << "\n";
      return 1;
    }
  }
  const Reply reply = table.dispatch(name, args);
  (reply.ok ? out : err) << reply.text << "\n";
  return reply.ok ? 0 : 1;
}

}  // namespace zelnar
