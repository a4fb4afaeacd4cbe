/*
 * Implements the command table and its argument reader. The free converters turn one JSON value
 * into a C++ value or throw TypeMismatch carrying a reader-style text. Args wraps the call's
 * argument object and turns any such failure into a CommandError that names the key and the
 * command. CommandTable stores commands by name. dispatch looks up the name, builds an Args for
 * the call, runs the plain or the ordered handler and writes its answer as compact JSON. Any
 * std::exception raised along the way becomes a failed Reply that carries its text.
 */
#include "core/command_table.h"

#include <cmath>

namespace zelnar {

namespace {

// Names the kind of value for mismatch texts. Scalars carry their JSON text, so a string x gives
// `string "x"` and 5 gives "integer `5`"; arrays and objects give only their kind.
std::string type_word(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Args binds its reference to this static object when the arguments are not an object, so the
// reference stays valid and every key then reads as missing.
const Json kEmptyObject = Json::object();

}  // namespace

// For example, the value true against "i64" gives "invalid type: boolean `true`, expected i64".
std::string describe_mismatch(const Json& value, std::string_view expected) {
  return "invalid type: " + type_word(value) + ", expected " + std::string(expected);
}

std::string json_text(const Json& v) {
  if (!v.is_string()) throw TypeMismatch(describe_mismatch(v, "a string"));
  return v.get<std::string>();
}

// Null gives none, but any other value that is not a string still throws.
std::optional<std::string> json_text_or_null(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return json_text(v);
}

int64_t json_integer(const Json& v) {
  // Unsigned first: is_number_integer() is also true for unsigned numbers, which the reader
  // gives every non-negative integer, and reading one above INT64_MAX as signed would wrap.
  if (v.is_number_unsigned()) {
    const auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) {
      // A value such as 9223372036854775808 is refused with an invalid-value text rather than the
      // invalid-type text.
      throw TypeMismatch("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  throw TypeMismatch(describe_mismatch(v, "i64"));
}

// Integers and floats are both accepted and converted to double.
std::optional<double> json_number_or_null(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throw TypeMismatch(describe_mismatch(v, "f64"));
  return v.get<double>();
}

// Null, an array or a scalar is read as an empty object, so each key then fails as missing rather
// than as the wrong type.
Args::Args(const Json& object, std::string command)
    : object_(object.is_object() ? object : kEmptyObject), command_(std::move(command)) {}

const Json* Args::find(const char* key) const {
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

// For key port in command open this gives "invalid args `port` for command `open`: " followed by
// the reason.
void Args::fail(const char* key, const std::string& reason) const {
  throw CommandError("invalid args `" + std::string(key) + "` for command `" + command_ +
                     "`: " + reason);
}

// The reason names the command again, as in "invalid args `name` for command `save`: command save
// missing required key name".
const Json& Args::required(const char* key) const {
  const Json* v = find(key);
  if (!v) fail(key, "command " + command_ + " missing required key " + key);
  return *v;
}

// fail never returns, so the catch needs no return of its own. Only TypeMismatch is translated;
// other exceptions pass through unchanged.
std::string Args::text(const char* key) const {
  const Json& v = required(key);
  try {
    return json_text(v);
  } catch (const TypeMismatch& e) {
    fail(key, e.what());
  }
}

// An absent key and an explicit null both give none.
std::optional<std::string> Args::text_or_null(const char* key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  try {
    return json_text(*v);
  } catch (const TypeMismatch& e) {
    fail(key, e.what());
  }
}

int64_t Args::integer(const char* key) const {
  const Json& v = required(key);
  try {
    return json_integer(v);
  } catch (const TypeMismatch& e) {
    fail(key, e.what());
  }
}

uint16_t Args::port(const char* key) const {
  const Json& v = required(key);
  // Floats are refused as the wrong type even when whole, such as 80.0.
  if (!v.is_number_integer() && !v.is_number_unsigned()) fail(key, describe_mismatch(v, "u16"));
  // Signed and unsigned integers are range-checked separately because the reader stores
  // non-negative integers as unsigned. Both -1 and 70000 fail with the invalid-value text.
  if (v.is_number_integer() && (v.get<int64_t>() < 0 || v.get<int64_t>() > 65535)) {
    fail(key, "invalid value: integer `" + v.dump() + "`, expected u16");
  }
  if (v.is_number_unsigned() && v.get<uint64_t>() > 65535) {
    fail(key, "invalid value: integer `" + v.dump() + "`, expected u16");
  }
  // Both kinds are now within 0 to 65535, so reading as int64_t and narrowing is exact.
  return static_cast<uint16_t>(v.get<int64_t>());
}

std::vector<uint8_t> Args::bytes(const char* key) const {
  const Json& v = required(key);
  if (!v.is_array()) fail(key, describe_mismatch(v, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(v.size());
  for (const Json& b : v) {
    // The first element that is not an integer from 0 to 255 refuses the whole argument; the text
    // names the key, not the index.
    if (!b.is_number_integer() && !b.is_number_unsigned()) fail(key, describe_mismatch(b, "u8"));
    const bool in_range = b.is_number_unsigned() ? b.get<uint64_t>() <= 255
                                                 : (b.get<int64_t>() >= 0 && b.get<int64_t>() <= 255);
    if (!in_range) fail(key, "invalid value: integer `" + b.dump() + "`, expected u8");
    out.push_back(static_cast<uint8_t>(b.get<int64_t>()));
  }
  return out;
}

bool Args::boolean(const char* key) const {
  const Json& v = required(key);
  if (!v.is_boolean()) fail(key, describe_mismatch(v, "a boolean"));
  return v.get<bool>();
}

void CommandTable::add(std::string name, Runs runs, Handler handler) {
  // The name is copied so that the map key and the stored Command each own one. Adding a name
  // again replaces the earlier command.
  std::string key = name;
  commands_.insert_or_assign(std::move(key),
                             Command{std::move(name), runs, std::move(handler), nullptr});
}

void CommandTable::add_ordered(std::string name, Runs runs, OrderedHandler handler) {
  std::string key = name;
  commands_.insert_or_assign(std::move(key),
                             Command{std::move(name), runs, nullptr, std::move(handler)});
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  // Names come out in ascending byte order, which is the map's order.
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

std::string CommandTable::not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Argument errors, TypeMismatch and anything else derived from std::exception that the handler
// throws all become a failed Reply. The answer is written compact, with invalid UTF-8 in strings
// replaced by U+FFFD rather than throwing.
Reply CommandTable::run(const Command& command, const Json& args) {
  try {
    Args reader(args, command.name);
    // add leaves ordered_handler null and add_ordered leaves handler null, so exactly one of the
    // two is called.
    if (command.ordered_handler) {
      const auto answer = command.ordered_handler(reader);
      return Reply{true, answer.dump(-1, ' ', false, Json::error_handler_t::replace)};
    }
    Json answer = command.handler(reader);
    return Reply{true, answer.dump(-1, ' ', false, Json::error_handler_t::replace)};
  } catch (const std::exception& e) {
    return Reply{false, e.what()};
  }
}

Reply CommandTable::dispatch(std::string_view name, const Json& args) const {
  const Command* command = find(name);
  // An unknown name is refused before any argument is read.
  if (!command) return Reply{false, not_found_text(name)};
  return run(*command, args);
}

}  // namespace zelnar
