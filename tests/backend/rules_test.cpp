// The backend's own rules checked directly: sale money, account keys of phone numbers,
// allowed page origins and page file paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devbackend/auth.h"
#include "devbackend/sale_totals.h"
#include "devbackend/server.h"
#include "devbackend/web_files.h"

namespace zelnar::backend {
namespace {

TEST(SaleTotals, LineAndCartDiscountsFollowTheCounterRules) {
  struct Case {
    const char* name;
    std::vector<SaleLine> lines;
    double cart_percent;
    double subtotal, line_discount, cart_discount, total;
  };
  const Case cases[] = {
      {"plain", {{1000, 2, 0}}, 0, 2000, 0, 0, 2000},
      // 10 % off the line, then 5 % off the cart: 3 x 1500 = 4500 -> 4050 -> 3847.5
      {"line and cart", {{1500, 3, 10}}, 5, 4050, 450, 202.5, 3847.5},
      {"two lines, one discounted", {{200, 5, 0}, {1000, 1, 50}}, 10, 1500, 500, 150, 1350},
      {"percentages are clamped", {{100, 1, 150}}, -5, 0, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaleTotals t = compute_sale_totals(c.lines, c.cart_percent);
    EXPECT_DOUBLE_EQ(t.subtotal, c.subtotal);
    EXPECT_DOUBLE_EQ(t.line_discount_amount, c.line_discount);
    EXPECT_DOUBLE_EQ(t.discount_amount, c.cart_discount);
    EXPECT_DOUBLE_EQ(t.total, c.total);
    ASSERT_EQ(t.line_totals.size(), c.lines.size());
  }
}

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
  const fs::path root = fs::temp_directory_path() / ("zelnar-web-" + std::to_string(getpid()));
  fs::create_directories(root / "js");
  std::ofstream(root / "index.html") << "<p>home</p>";
  std::ofstream(root / "js" / "api.js") << "\"use strict\";";
  std::ofstream(root.parent_path() / ("secret-" + std::to_string(getpid()))) << "secret";
  struct Case {
    std::string path;
    bool found;
    const char* mime;
  };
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
  fs::remove_all(root);
  fs::remove(root.parent_path() / ("secret-" + std::to_string(getpid())));
}

}  // namespace
}  // namespace zelnar::backend
