// Calls the bridge refuses: the exact texts the pages receive, and that a refused call
// leaves the database and the disk as they were.
#include <filesystem>

#include "store_fixture.h"

namespace zelnar::store::testing {
namespace {

// Adds a fingerprint of the store's state and a builder for inventory items whose quantity can be
// any JSON value, so a call can be made to fail on one field.
class RefusalsTest : public StoreTest {
 protected:
  // Row counts of every table plus whether any picture was written.
  std::string fingerprint() {
    std::string out;
    for (const char* table : {"dashboard_snapshot", "pos_inventory_cache", "profile_photo",
                              "receipts", "api_cache", "offline_auth", "image_cache"}) {
      // Each entry reads like receipts=2. The photos flag prints as 1 or 0 because the bool is
      // converted as an integer.
      out += std::string(table) + "=" +
             std::to_string(count(std::string("SELECT COUNT(*) FROM ") + table)) + " ";
    }
    return out + "photos=" + std::to_string(std::filesystem::exists(data_dir_ + "/profile_photos"));
  }
  static Json batch(const char* id, Json quantity) {
    return {
        {"inventory_id", id}, {"medicine_id", "m"}, {"brand_name", "Amox"}, {"quantity", quantity}};
  }
};

// Argument errors follow one pattern, invalid args `key` for command `name`: reason. The reason
// names the expected type or the missing field, even inside a nested item. An unknown command has
// its own shorter text, and texts are compared whole.
TEST_F(RefusalsTest, RefusalTextsNameTheKeyTheCommandAndTheReason) {
  // A missing limit and a null limit give different reasons. 256 is refused as out of range for a
  // byte, while the float 2.5 and the string 12 are refused by type.
  const struct {
    std::string command;
    Json args;
    std::string expected;
  } cases[] = {
      {"no_such_command", Json::object(), "Command no_such_command not found"},
      {"list_receipts",
       {{"pharmacyId", "p1"}},
       "invalid args `limit` for command `list_receipts`: command list_receipts missing "
       "required key limit"},
      {"list_receipts",
       {{"pharmacyId", "p1"}, {"limit", nullptr}},
       "invalid args `limit` for command `list_receipts`: invalid type: null, expected i64"},
      {"save_pos_inventory",
       {{"pharmacyId", "p1"}, {"items", {batch("a", 2.5)}}},
       "invalid args `items` for command `save_pos_inventory`: invalid type: floating point "
       "`2.5`, expected i64"},
      {"save_pos_inventory",
       {{"pharmacyId", "p1"}, {"items", {{{"inventory_id", "a"}, {"brand_name", "B"}}}}},
       "invalid args `items` for command `save_pos_inventory`: missing field `medicine_id`"},
      {"save_pos_inventory",
       {{"pharmacyId", "p1"}, {"items", {"a"}}},
       "invalid args `items` for command `save_pos_inventory`: invalid type: string \"a\", "
       "expected struct PosInventoryItem"},
      {"upsert_local_pos_batch",
       {{"pharmacyId", "p1"},
        {"item",
         {{"inventory_id", "a"},
          {"medicine_id", "m"},
          {"brand_name", "B"},
          {"quantity", 1},
          {"price_retail", "12"}}}},
       "invalid args `item` for command `upsert_local_pos_batch`: invalid type: string "
       "\"12\", expected f64"},
      {"apply_local_sale_to_pos_inventory",
       {{"pharmacyId", "p1"}, {"items", {{{"inventory_id", "a"}}}}},
       "invalid args `items` for command `apply_local_sale_to_pos_inventory`: missing field "
       "`quantity`"},
      {"save_profile_photo",
       {{"userId", "u1"}, {"bytes", {1, 256}}},
       "invalid args `bytes` for command `save_profile_photo`: invalid value: integer `256`, "
       "expected u8"},
      {"cache_get",
       {{"key", 5}},
       "invalid args `key` for command `cache_get`: invalid type: integer `5`, expected a "
       "string"},
      {"cache_prune",
       {{"days", "7"}},
       "invalid args `days` for command `cache_prune`: invalid type: string \"7\", expected "
       "i64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
}

// Seeds stock item a with quantity 5 and one api_cache row, then records the fingerprint that each
// refused call must leave unchanged.
TEST_F(RefusalsTest, ARefusedCallWritesNothing) {
  ok("save_pos_inventory", {{"pharmacyId", "p1"}, {"items", {batch("a", 5)}}});
  exec("INSERT INTO api_cache VALUES ('old', 'b', '2000-01-01T00:00:00Z')");
  const std::string before = fingerprint();
  // In the apply_local_sale case the first item is valid and only the second lacks quantity, so a
  // partial apply would lower a's stock.
  const struct {
    std::string command;
    Json args;
  } cases[] = {
      // A bad item after a good one: the stored stock must stay as it was, not be emptied.
      {"save_pos_inventory", {{"pharmacyId", "p1"}, {"items", {batch("b", 1), batch("c", 2.5)}}}},
      {"apply_local_sale_to_pos_inventory",
       {{"pharmacyId", "p1"},
        {"items", {{{"inventory_id", "a"}, {"quantity", 1}}, {{"inventory_id", "a"}}}}}},
      {"upsert_local_pos_batch", {{"pharmacyId", "p1"}, {"item", batch("z", "1")}}},
      {"save_profile_photo", {{"userId", "u1"}, {"bytes", {1, -1}}}},
      {"save_receipt", {{"id", "r"}, {"pharmacyId", "p1"}, {"saleId", 4}, {"payloadJson", "{}"}}},
      {"auth_save",
       {{"identifier", "i"},
        {"salt", "s"},
        {"hash", "h"},
        {"iterations", 1.5},
        {"authJson", "{}"}}},
      {"save_dashboard_snapshot", {{"pharmacyId", "p1"}, {"kpisJson", {{"a", 1}}}}},
      {"cache_put", {{"key", "k"}}},
      {"image_put", {{"url", "u"}, {"dataUrl", nullptr}}},
      {"cache_prune", {{"days", 0.5}}},
  };
  for (const auto& c : cases) {
    refused(c.command, c.args);
    // The fingerprint is checked after each call, so a write by any single refused call is caught
    // at that case.
    EXPECT_EQ(fingerprint(), before) << c.command << " " << c.args.dump();
  }
  // The fingerprint only counts rows, so a changed quantity would slip past it. This reads a's
  // quantity directly, which must still be 5.
  EXPECT_EQ(count("SELECT quantity FROM pos_inventory_cache WHERE inventory_id = 'a'"), 5);
}

}  // namespace
}  // namespace zelnar::store::testing
