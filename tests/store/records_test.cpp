// Receipts, the offline sign-in record, the dashboard snapshot and the profile photo.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "store_fixture.h"

namespace zelnar::store::testing {
namespace {

namespace fs = std::filesystem;

using RecordsTest = StoreTest;

// A second save under an existing id updates sale_id and payload_json but keeps pharmacy_id (p1,
// not p2) and created_at as first stored. created_at is backdated between the saves, so a
// rewritten timestamp would show as a mismatch.
TEST_F(RecordsTest, AReceiptReSavedKeepsItsPharmacyAndFirstTime) {
  EXPECT_TRUE(ok("get_receipt", {{"id", "local-1"}}).is_null());
  ok("save_receipt", {{"id", "local-1"}, {"pharmacyId", "p1"}, {"payloadJson", "{\"v\":1}"}});
  exec("UPDATE receipts SET created_at = '2020-01-01T00:00:00Z'");  // as if saved long ago
  ok("save_receipt", {{"id", "local-1"},
                      {"pharmacyId", "p2"},
                      {"saleId", "sale-77"},
                      {"payloadJson", "{\"v\":2}"}});
  const Ordered expected = Ordered::parse(
      R"({"id":"local-1","pharmacy_id":"p1","sale_id":"sale-77","payload_json":"{\"v\":2}",)"
      R"("created_at":"2020-01-01T00:00:00Z"})");
  EXPECT_EQ(ok("get_receipt", {{"id", "local-1"}}), expected);  // ordered: key order counts
  // Re-saving must update the one row, not add a second.
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
}

// Both the raw column (SQL NULL) and the reply's sale_id (JSON null) are checked, so neither an
// empty string nor the text null may stand in for NULL.
TEST_F(RecordsTest, ASaleIdLeftOutOrNullIsStoredAsNone) {
  const struct {
    const char* id;
    Json args;
    Json expected;
  } cases[] = {
      {"left-out", Json::object(), nullptr},
      {"null", {{"saleId", nullptr}}, nullptr},
      {"given", {{"saleId", "s-1"}}, "s-1"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args.update({{"id", c.id}, {"pharmacyId", "p"}, {"payloadJson", "{}"}});
    ok("save_receipt", args);
    // count reads the first column of the first row, here the 0 or 1 of sale_id IS NULL.
    EXPECT_EQ(count(std::string("SELECT sale_id IS NULL FROM receipts WHERE id = '") + c.id + "'"),
              c.expected.is_null() ? 1 : 0)
        << c.id;
    EXPECT_EQ(Json(ok("get_receipt", {{"id", c.id}})["sale_id"]), c.expected) << c.id;
  }
}

// Five p1 receipts get created_at on consecutive days, r1 oldest and r5 newest. An extra p2
// receipt checks that listing filters by pharmacy.
TEST_F(RecordsTest, ReceiptsListNewestFirstUpToTheLimit) {
  for (int i = 1; i <= 5; ++i) {
    const std::string id = "r" + std::to_string(i);
    ok("save_receipt", {{"id", id}, {"pharmacyId", "p1"}, {"payloadJson", "{}"}});
    // Builds e.g. 2024-01-03T08:00:00Z for i = 3; the single digit after the 0 only works for i up
    // to 9.
    exec("UPDATE receipts SET created_at = '2024-01-0" + std::to_string(i) +
         "T08:00:00Z' WHERE id = '" + id + "'");
  }
  ok("save_receipt", {{"id", "other"}, {"pharmacyId", "p2"}, {"payloadJson", "{}"}});
  const struct {
    int64_t limit;
    std::vector<std::string> expected;
  } cases[] = {
      {2, {"r5", "r4"}},
      {-1, {"r5", "r4", "r3", "r2", "r1"}},
      {0, {}},
      {10, {"r5", "r4", "r3", "r2", "r1"}},
  };
  // A limit of -1 lists all five, 0 lists none, and 10, above the row count, also lists just the
  // five.
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& row : ok("list_receipts", {{"pharmacyId", "p1"}, {"limit", c.limit}})) {
      ids.push_back(row["id"]);
    }
    EXPECT_EQ(ids, c.expected) << "limit " << c.limit;
  }
}

// A second save for the same identifier replaces salt, hash, iterations and auth_json together.
// The reply carries these four fields in that order, without the identifier.
TEST_F(RecordsTest, OfflineSignInKeepsTheLatestSave) {
  EXPECT_TRUE(ok("auth_get", {{"identifier", "712345678"}}).is_null());
  ok("auth_save", {{"identifier", "712345678"},
                   {"salt", "aa"},
                   {"hash", "bb"},
                   {"iterations", 150000},
                   {"authJson", "{\"old\":1}"}});
  ok("auth_save", {{"identifier", "712345678"},
                   {"salt", "cc"},
                   {"hash", "dd"},
                   {"iterations", 200000},
                   {"authJson", "{\"user\":\"Asha\"}"}});
  const Ordered expected = Ordered::parse(
      R"({"salt":"cc","hash":"dd","iterations":200000,"auth_json":"{\"user\":\"Asha\"}"})");
  EXPECT_EQ(ok("auth_get", {{"identifier", "712345678"}}), expected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offline_auth"), 1);
}

// A save is not a merge: the second p1 save omits top products and orders and nulls satisfaction,
// and all three come back null. p2's separate save stays untouched.
TEST_F(RecordsTest, ADashboardSaveReplacesEveryBlockOfItsPharmacyOnly) {
  EXPECT_TRUE(ok("get_dashboard_snapshot", {{"pharmacyId", "p1"}}).is_null());
  ok("save_dashboard_snapshot", {{"pharmacyId", "p1"},
                                 {"kpisJson", "{\"sales\":1}"},
                                 {"topProductsJson", "[1]"},
                                 {"ordersByStatusJson", "{}"},
                                 {"satisfactionJson", "{\"s\":5}"}});
  ok("save_dashboard_snapshot", {{"pharmacyId", "p2"}, {"kpisJson", "{\"sales\":9}"}});
  ok("save_dashboard_snapshot",
     {{"pharmacyId", "p1"}, {"kpisJson", "{\"sales\":2}"}, {"satisfactionJson", nullptr}});

  const auto p1 = ok("get_dashboard_snapshot", {{"pharmacyId", "p1"}});
  ASSERT_TRUE(p1.is_object());
  std::vector<std::string> keys;
  for (auto it = p1.begin(); it != p1.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"kpis_json", "top_products_json", "orders_by_status_json",
                                      "satisfaction_json", "cached_at"}));
  EXPECT_EQ(p1["kpis_json"], "{\"sales\":2}");
  EXPECT_TRUE(p1["top_products_json"].is_null());
  EXPECT_TRUE(p1["orders_by_status_json"].is_null());
  EXPECT_TRUE(p1["satisfaction_json"].is_null());
  EXPECT_EQ(ok("get_dashboard_snapshot", {{"pharmacyId", "p2"}})["kpis_json"], "{\"sales\":9}");
}

class ProfilePhotoTest : public StoreTest {
 protected:
  // Returns each byte as an int from 0 to 255. Iterating as unsigned char matters because a plain
  // char would make high bytes such as 0xfb negative, and save_profile_photo refuses those as not
  // u8.
  Json bytes_of(const std::string& text) {
    Json out = Json::array();
    for (unsigned char c : text) out.push_back(c);
    return out;
  }
  std::string photo_dir() { return data_dir_ + "/profile_photos"; }
};

// Each case overwrites user u1's picture. The reply is standard Base64 with = padding, and the
// file on disk holds the raw bytes.
TEST_F(ProfilePhotoTest, BytesComeBackAsStandardBase64) {
  // Lengths 0 to 6 cover every padding outcome. The last case is built with an explicit length of
  // 4 so its zero byte stays inside, and its Base64 uses + and /.
  const struct {
    std::string bytes;
    std::string base64;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00\x3e", 4), "+/8APg=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base64);
    ok("save_profile_photo", {{"userId", "u1"}, {"bytes", bytes_of(c.bytes)}});
    EXPECT_EQ(ok("get_profile_photo", {{"userId", "u1"}}), c.base64);
    std::ifstream in(photo_dir() + "/u1.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo"), 1);
}

// The picture is answered from the file: with u2's file deleted behind the store's back, get
// answers null rather than failing.
TEST_F(ProfilePhotoTest, AMissingPictureAnswersNull) {
  EXPECT_TRUE(ok("get_profile_photo", {{"userId", "never"}}).is_null());
  ok("save_profile_photo", {{"userId", "u2"}, {"bytes", {1, 2, 3}}});
  fs::remove(photo_dir() + "/u2.bin");
  EXPECT_TRUE(ok("get_profile_photo", {{"userId", "u2"}}).is_null());
}

// Ids with a path separator, an absolute path, the names of the current or parent directory, or a
// zero byte (the length 3 keeps it) are all refused before anything is written.
TEST_F(ProfilePhotoTest, UserIdsThatAreNotOneFileNameAreRefused) {
  const std::string ids[] = {"a/b",  "../escape",           "/etc/x", ".", "..",
                             "a\\b", std::string("a\0b", 3)};
  for (const auto& id : ids) {
    const auto text = refused("save_profile_photo", {{"userId", id}, {"bytes", {1}}});
    EXPECT_NE(text.find("user id"), std::string::npos) << text;
  }
  // Nothing reached the disk or the table: not even the photo directory was created, and no
  // escape.bin appeared under the temporary root.
  EXPECT_FALSE(fs::exists(photo_dir()));
  EXPECT_FALSE(fs::exists(root_ + "/escape.bin"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo"), 0);
  // Dots inside a name are fine.
  ok("save_profile_photo", {{"userId", "..u.3"}, {"bytes", {7}}});
  EXPECT_TRUE(fs::exists(photo_dir() + "/..u.3.bin"));
}

// If the picture file cannot be written, the row must not be touched: its backdated cached_at
// survives the refused save.
TEST_F(ProfilePhotoTest, AnUnwritablePictureLeavesTheRowAlone) {
  ok("save_profile_photo", {{"userId", "u1"}, {"bytes", {1}}});
  const std::string path = photo_dir() + "/u1.bin";
  fs::remove(path);
  fs::create_directory(path);  // a directory where the file goes: the write must fail
  exec("UPDATE profile_photo SET cached_at = '2020-01-01T00:00:00Z'");
  const auto text = refused("save_profile_photo", {{"userId", "u1"}, {"bytes", {2}}});
  EXPECT_NE(text.find("Is a directory"), std::string::npos) << text;
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo WHERE cached_at = '2020-01-01T00:00:00Z'"),
            1);
}

}  // namespace
}  // namespace zelnar::store::testing
