// The backend's own rules checked directly: sale money, account keys of phone numbers,
// allowed page origins and page file paths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "devbackend/auth.h"
#include "devbackend/sale_totals.h"
#include "devbackend/server.h"
#include "devbackend/text_helpers.h"
#include "devbackend/web_files.h"

namespace zelnar::backend {
namespace {

// The same table of cases as the page's money helper test, so both sides round alike.
nlohmann::json counter_money_cases() {
  // ZELNAR_MONEY_CASES is a path to the shared JSON case file. nlohmann parse throws on malformed
  // JSON, which fails the test.
  std::ifstream in(ZELNAR_MONEY_CASES);
  return nlohmann::json::parse(in);
}

TEST(SaleTotals, WholeShillingsRoundAsThePageDoes) {
  for (const auto& c : counter_money_cases()["rounding"]) {
    const double whole = whole_shillings(c["amount"].get<double>());
    EXPECT_EQ(whole, c["whole"].get<double>()) << c.dump();
    // EXPECT_EQ treats -0 and 0 as equal, so signbit is checked separately to catch a negative
    // zero.
    EXPECT_FALSE(std::signbit(whole) && whole == 0) << "no -0 for " << c.dump();
  }
  // A NaN amount comes out as 0, not NaN.
  EXPECT_EQ(whole_shillings(std::nan("")), 0);
}

TEST(SaleTotals, LineAndCartDiscountsFollowTheCounterRules) {
  for (const auto& c : counter_money_cases()["sales"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<SaleLine> lines;
    for (const auto& l : c["lines"]) {
      // The braces fill SaleLine in the order price, quantity, discount_percent.
      lines.push_back({l["price"].get<double>(), l["quantity"].get<long long>(),
                       l["discount_percent"].get<double>()});
    }
    const SaleTotals t = compute_sale_totals(lines, c["cart_discount_percent"].get<double>());
    const auto& want = c["expect"];
    EXPECT_EQ(t.line_totals, want["line_totals"].get<std::vector<double>>());
    EXPECT_EQ(t.subtotal, want["subtotal"].get<double>());
    EXPECT_EQ(t.line_discount_amount, want["line_discount"].get<double>());
    EXPECT_EQ(t.discount_amount, want["cart_discount"].get<double>());
    EXPECT_EQ(t.total, want["total"].get<double>());
  }
}

// A leading "0" or "255" country code is dropped, and spaces and dashes are removed, so all three
// forms of 0712000001 give the same key. "12345" stays as it is. "  Front Desk " is lowercased
// with its spaces removed.
TEST(PhoneKey, LocalAndInternationalFormsAreOneAccount) {
  const std::pair<const char*, const char*> cases[] = {
      {"0712000001", "712000001"},
      {"+255712000001", "712000001"},
      {"255 712 000 001", "712000001"},
      {"0712-000-001", "712000001"},
      {"12345", "12345"},
      {"  Front Desk ", "frontdesk"},
  };
  for (const auto& [phone, key] : cases) EXPECT_EQ(phone_key(phone), key) << phone;
}

// trimmed strips spaces, tabs, CR and LF from both ends only, so the inner space of "a b" stays.
// Text that is all whitespace, or empty, gives "".
TEST(TextHelpers, TrimmingAndSearchPatterns) {
  const struct {
    std::string text, trimmed;
  } trims[] = {{"  Amani \t\r\n", "Amani"}, {" \t\n ", ""}, {"", ""}, {"a b", "a b"}};
  for (const auto& c : trims) EXPECT_EQ(trimmed(c.text), c.trimmed) << c.text;
  // A searched "%", "_" or backslash matches only itself.
  EXPECT_EQ(like_containing("5%_a\\b"), "%5\\%\\_a\\\\b%");
}

// An origin must match the scheme and host exactly. https on loopback is refused, and so is an
// allowed host with more text after it, as in "127.0.0.1.evil.example" and "shell.localhost.evil".
// A port may follow or be absent.
TEST(Origins, OnlyTheShellAndLoopbackPagesAreAllowed) {
  const std::pair<const char*, bool> cases[] = {
      {"zelnar://shell.localhost", true}, {"http://127.0.0.1:8003", true},
      {"http://localhost:5173", true},    {"http://localhost", true},
      {"https://127.0.0.1:8003", false},  {"http://127.0.0.1.evil.example", false},
      {"http://evil.example", false},     {"zelnar://shell.localhost.evil", false},
  };
  for (const auto& [origin, allowed] : cases)
    EXPECT_EQ(is_allowed_origin(origin), allowed) << origin;
}

TEST(WebFiles, ServesFilesInsideTheFolderOnly) {
  namespace fs = std::filesystem;
  // The folder name carries the process id, so test processes running at once do not share files.
  const fs::path root = fs::temp_directory_path() / ("zelnar-web-" + std::to_string(getpid()));
  fs::create_directories(root / "js");
  std::ofstream(root / "index.html") << "<p>home</p>";
  std::ofstream(root / "js" / "api.js") << "\"use strict\";";
  // The secret file sits beside the folder, not inside it. It is what the two "../" cases try to
  // reach.
  std::ofstream(root.parent_path() / ("secret-" + std::to_string(getpid()))) << "secret";
  struct Case {
    std::string path;
    bool found;
    const char* mime;
  };
  // "/" serves index.html. "/js" names a folder and is not found. Both traversal paths would reach
  // the secret file if they escaped the folder, and both must come back empty.
  const Case cases[] = {
      {"/", true, "text/html; charset=utf-8"},
      {"/js/api.js", true, "text/javascript; charset=utf-8"},
      {"/missing.html", false, ""},
      {"/js", false, ""},
      {"/../secret-" + std::to_string(getpid()), false, ""},
      {"/js/../../secret-" + std::to_string(getpid()), false, ""},
  };
  for (const Case& c : cases) {
    auto file = read_web_file(root.string(), c.path);
    EXPECT_EQ(file.has_value(), c.found) << c.path;
    if (file) {
      EXPECT_EQ(file->mime_type, c.mime) << c.path;
    }
  }
  // Removes both the folder and the file outside it, so repeated runs leave nothing behind.
  fs::remove_all(root);
  fs::remove(root.parent_path() / ("secret-" + std::to_string(getpid())));
}

}  // namespace
}  // namespace zelnar::backend
