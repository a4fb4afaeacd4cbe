// Fuzz target over the host's query decoding and request router with a temporary database.
// Input: one byte choosing the method, then the request target, a newline and the body.
// Every answer must be valid compact JSON: an object, or the array of a queue read.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "lan/lan_router.h"
#include "lan/query_text.h"

namespace {

const zelnar::lan::HostConfig& fuzz_config() {
  static const zelnar::lan::HostConfig config = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "zelnar-lan-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data())) abort();
    zelnar::lan::HostConfig c;
    c.db_path = dir + "/zelnar.sqlite";
    c.key = "12345678";
    c.name = "Fuzz";
    return c;
  }();
  return config;
}

constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "get", "DELETE"};

void check(bool condition) {
  if (!condition) abort();
}

// Compact JSON text: white space occurs only inside string literals.
bool no_space_between_tokens(std::string_view text) {
  return zelnar::lan::each_char_outside_strings(
      text, [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view method = kMethods[data[0] % std::size(kMethods)];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = input.find('\n');
  const std::string_view target = input.substr(0, newline);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  check(zelnar::lan::is_valid_utf8(zelnar::lan::percent_decode(query)));
  (void)zelnar::lan::query_param(query, "key");

  static zelnar::lan::AnswerMemo memo;
  const zelnar::lan::RouteAnswer answer =
      zelnar::lan::route(fuzz_config(), method, path, query, body, &memo);
  check(answer.status == 200 || answer.status == 400 || answer.status == 404 ||
        answer.status == 500);
  check(zelnar::lan::is_valid_utf8(answer.body));
  const std::optional<zelnar::lan::Json> parsed = zelnar::lan::parse_json(answer.body);
  check(parsed.has_value());
  check(no_space_between_tokens(answer.body));
  const bool queue_read = method == "GET" && path == "/lan/queue" && answer.status == 200;
  check(parsed->is_object() || (queue_read && parsed->is_array()));
  if (answer.status != 200) check(parsed->contains("error"));
  // A read answered through the memo is the answer written afresh, byte for byte.
  if (method == "GET") {
    const zelnar::lan::RouteAnswer fresh =
        zelnar::lan::route(fuzz_config(), method, path, query, body);
    check(fresh.status == answer.status && fresh.body == answer.body);
  }
  return 0;
}
