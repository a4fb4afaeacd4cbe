#pragma once
// The bridge's command table: named native commands, each reading its arguments from one
// JSON object by key and answering a JSON value or an error text. The window's bridge and
// `zelnar-pro invoke` dispatch through the same table, so both give identical answers.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelnar {

using Json = nlohmann::json;

// A command's failure: its text is what the page's promise is rejected with.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value of the wrong type; the text is the reason part of the invalid-args rejection.
struct TypeMismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Describes a mismatch the way a JSON reader does: "invalid type: string \"x\", expected i64".
std::string describe_mismatch(const Json& value, std::string_view expected);

// Converters for the argument types of the table. Each throws TypeMismatch.
std::string json_text(const Json& v);
std::optional<std::string> json_text_or_null(const Json& v);
int64_t json_integer(const Json& v);
std::optional<double> json_number_or_null(const Json& v);

// Reads the arguments of one call. Every read that fails throws CommandError with the full
// "invalid args ..." text, so a command that reads all its arguments before doing any work
// never writes anything when the call is refused.
class Args {
 public:
  Args(const Json& object, std::string command);

  std::string text(const char* key) const;
  std::optional<std::string> text_or_null(const char* key) const;
  int64_t integer(const char* key) const;
  uint16_t port(const char* key) const;
  std::vector<uint8_t> bytes(const char* key) const;
  bool boolean(const char* key) const;

  // An array whose elements are converted by `read` (which throws TypeMismatch).
  template <class T, class Read>
  std::vector<T> array_of(const char* key, Read read) const {
    const Json& v = required(key);
    if (!v.is_array()) fail(key, describe_mismatch(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    try {
      for (const Json& element : v) out.push_back(read(element));
    } catch (const TypeMismatch& e) {
      fail(key, e.what());
    }
    return out;
  }

  // One record converted by `read` (which throws TypeMismatch).
  template <class Read>
  auto record(const char* key, Read read) const -> decltype(read(Json())) {
    const Json& v = required(key);
    try {
      return read(v);
    } catch (const TypeMismatch& e) {
      fail(key, e.what());
    }
  }

 private:
  const Json& required(const char* key) const;
  [[noreturn]] void fail(const char* key, const std::string& reason) const;
  const Json* find(const char* key) const;

  const Json& object_;
  std::string command_;
};

enum class Runs { kInline, kPool };

using Handler = std::function<Json(const Args&)>;
// For answers whose record keys must come out in the order they were set (Json sorts them).
using OrderedHandler = std::function<nlohmann::ordered_json(const Args&)>;

struct Command {
  std::string name;
  Runs runs;
  Handler handler;
  OrderedHandler ordered_handler = nullptr;  // used instead of `handler` when set
};

// The outcome of one call: the JSON text of the answer, or the rejection text.
struct Reply {
  bool ok;
  std::string text;
};

class CommandTable {
 public:
  void add(std::string name, Runs runs, Handler handler);
  void add_ordered(std::string name, Runs runs, OrderedHandler handler);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Full dispatch of one call, run to completion on the calling thread: the not-found
  // rejection, argument reading, the command, and the answer written as JSON.
  Reply dispatch(std::string_view name, const Json& args) const;
  // The same for a command already looked up (the window runs pool commands this way on a
  // worker thread).
  static Reply run(const Command& command, const Json& args);

  static std::string not_found_text(std::string_view name);

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace zelnar
