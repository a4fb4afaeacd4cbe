// A pharmacy's settings over HTTP: the record's merge of changed keys, the registration
// numbers that only the platform issues, pictures checked by their bytes, the five-photo
// gallery, delivery zones, the services set and the payment channels, and who may change them.
#include <gtest/gtest.h>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

// The length is passed explicitly because the bytes contain NULs, which a plain string literal
// would cut off. These bytes are the picture content the upload tests send.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);

// One backend process and one owner token serve the whole suite. Tests change the same pharmacy
// record, and later cases inside a test build on earlier ones.
class Settings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new BackendProcess();
    owner_ = new std::string(server_->token_for(kOwnerPhone));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
  }

  // Prefixes "/pharmacies/ph_dar" to the path and signs in as the owner. The body defaults to
  // null.
  static Answer api(const std::string& method, const std::string& rest, const Json& body = nullptr) {
    return server_->api(method, "/pharmacies/ph_dar" + rest, *owner_, body);
  }
  static Json record() { return api("GET", "").body; }

  // A multipart upload of one file under "file".
  static Answer upload(const std::string& rest, const std::string& bytes, const std::string& type,
                       const std::string& name) {
    // Uploads use a direct client on the full "/api/v1/..." path, because the body is a multipart
    // form rather than JSON.
    httplib::Client client("127.0.0.1", server_->port());
    const httplib::Headers headers = {{"Authorization", "Bearer " + *owner_}};
    const httplib::MultipartFormDataItems form = {{"file", bytes, name, type}};
    auto res = client.Post(("/api/v1/pharmacies/ph_dar" + rest).c_str(), headers, form);
    // With no response at all, an empty Answer comes back.
    if (!res) return {};
    // Parsing with exceptions off turns a non-JSON body into a discarded value instead of
    // throwing.
    return {res->status, Json::parse(res->body, nullptr, false), res->headers};
  }

  static BackendProcess* server_;
  static std::string* owner_;
};

// The static members are defined here, out of class, and stay null until SetUpTestSuite runs.
BackendProcess* Settings::server_ = nullptr;
std::string* Settings::owner_ = nullptr;

TEST_F(Settings, DemoProfileIsComplete) {
  const Json r = record();
  for (const char* key : {"name", "address", "city", "region", "contact_number", "whatsapp_number",
                          "email", "website", "description", "registration_number",
                          "license_number", "tin_number", "cover_image_url", "document_paper_size",
                          "estimated_delivery_minutes", "latitude", "longitude",
                          "rating_average"}) {
    EXPECT_FALSE(r[key].is_null()) << key;
  }
  EXPECT_GT(r["rating_count"].get<int>(), 0);
  EXPECT_FALSE(r["services"].empty());
  EXPECT_FALSE(r["gallery_images"].empty());
  // One working-hours entry for each of the seven days.
  EXPECT_EQ(r["working_hours"].size(), 7u);
  EXPECT_FALSE(api("GET", "/delivery-zones").body.empty());
  const Answer visits = api("GET", "/analytics/timeseries?days=30");
  ASSERT_EQ(visits.status, 200);
  // days=30 must yield exactly 30 points, and their visits must add up to more than zero.
  ASSERT_EQ(visits.body["points"].size(), 30u);
  long long total = 0;
  for (const Json& p : visits.body["points"]) total += p["visits"].get<long long>();
  EXPECT_GT(total, 0);
}

// Each case is one PATCH against the record as the cases before it left it.
TEST_F(Settings, PatchMergesChangedKeysAndRefusesWhatItMust) {
  struct Case {
    const char* name;
    Json body;
    int status;
    Json expect;  // keys the record then holds
  };
  // This snapshot supplies the values that refused patches must leave untouched, such as the
  // registration number, TIN and name.
  const Json before = record();
  const Case cases[] = {
      {"one key changes, the others stay", {{"website", "https://dar.example"}}, 200,
       {{"website", "https://dar.example"}, {"city", before["city"]}, {"email", before["email"]}}},
      {"texts are trimmed", {{"city", "  Dodoma "}}, 200, {{"city", "Dodoma"}}},
      {"null clears a text", {{"website", nullptr}}, 200, {{"website", nullptr}}},
      {"an empty text clears it too", {{"whatsapp_number", "  "}}, 200, {{"whatsapp_number", nullptr}}},
      {"the contact number writes the phone", {{"contact_number", "+255 700 111 222"}}, 200,
       {{"contact_number", "+255 700 111 222"}, {"phone", "+255 700 111 222"}}},
      {"switches and numbers", {{"accepts_corvem", false}, {"estimated_delivery_minutes", 25},
                                {"latitude", -6.8}, {"longitude", 39.28}}, 200,
       {{"accepts_corvem", false}, {"estimated_delivery_minutes", 25}, {"latitude", -6.8}}},
      {"null turns a switch off", {{"notify_new_orders", nullptr}}, 200, {{"notify_new_orders", false}}},
      {"paper size A5", {{"document_paper_size", "A5"}}, 200, {{"document_paper_size", "A5"}}},
      {"a registration number is refused", {{"registration_number", "X-1"}, {"city", "Moshi"}}, 422,
       {{"registration_number", before["registration_number"]}, {"city", "Dodoma"}}},
      {"so is a TIN", {{"tin_number", nullptr}}, 422, {{"tin_number", before["tin_number"]}}},
      {"the name cannot be cleared", {{"name", nullptr}}, 422, {{"name", before["name"]}}},
      {"one bad key refuses the whole change", {{"city", "Moshi"}, {"latitude", 95}}, 422,
       {{"city", "Dodoma"}}},
      {"paper sizes are A4 or A5", {{"document_paper_size", "Letter"}}, 422,
       {{"document_paper_size", "A5"}}},
      {"a switch is a boolean", {{"show_phone_publicly", "yes"}}, 422, {{"show_phone_publicly", true}}},
      {"unknown and record-only keys are left alone", {{"rating_count", 900}, {"is_online", false}}, 200,
       {{"rating_count", before["rating_count"]}, {"is_online", true}}},
  };
  // Cases run in order against one record. A refused patch leaves city at "Dodoma", the value set
  // by the "trimmed" case, which shows that its other keys were not written either.
  for (const Case& c : cases) {
    const Answer a = api("PATCH", "", c.body);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.dump();
    if (c.status != 200) {
      EXPECT_TRUE(a.body.contains("detail")) << c.name;
    }
    const Json now = record();
    // Only the keys listed in expect are checked. Other keys may change freely.
    for (const auto& [key, value] : c.expect.items()) EXPECT_EQ(now[key], value) << c.name << " " << key;
  }
}

// Every file is named "picture.png", and the declared type varies. Only the bytes decide: a JPEG
// declared as image/png is refused as a logo, and a JPEG sent as octet-stream is taken as a cover
// with a jpeg data address.
TEST_F(Settings, PicturesAreCheckedByTheirBytes) {
  struct Case {
    const char* name;
    std::string path;
    std::string bytes;
    std::string type;
    int status;
    const char* key;     // the record's key that then holds the picture
    const char* prefix;  // how that picture's address starts
  };
  const Case cases[] = {
      {"a PNG logo", "/document-logo", kPng, "image/png", 200, "document_logo_url", "data:image/png;base64,"},
      {"a JPEG named .png is no logo", "/document-logo", kJpeg, "image/png", 422, "document_logo_url", "data:image/png;base64,"},
      {"text is no photo", "/photos?slot=cover", "hello", "image/jpeg", 422, nullptr, nullptr},
      {"a JPEG cover", "/photos?slot=cover", kJpeg, "application/octet-stream", 200, "cover_image_url", "data:image/jpeg;base64,"},
      {"a PNG profile photo", "/photos?slot=profile", kPng, "image/png", 200, "profile_image_url", "data:image/png;base64,"},
      {"an unknown slot", "/photos?slot=banner", kPng, "image/png", 400, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const Answer a = upload(c.path, c.bytes, c.type, "picture.png");
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.dump();
    // A null key means nothing is stored for that case. After the refused JPEG logo, the key still
    // holds the earlier PNG logo.
    if (!c.key) continue;
    const std::string url = record()[c.key].get<std::string>();
    // rfind at position 0 checks that the stored address starts with the data-URL prefix.
    EXPECT_EQ(url.rfind(c.prefix, 0), 0u) << c.name;
  }
  // Deleting the logo answers 200 and leaves the record's logo address null.
  EXPECT_EQ(api("DELETE", "/document-logo").status, 200);
  EXPECT_TRUE(record()["document_logo_url"].is_null());
}

TEST_F(Settings, GalleryHoldsAtMostFivePhotos) {
  const size_t seeded = record()["gallery_images"].size();
  // The gallery needs room for at least one upload so the filling loop runs.
  ASSERT_LT(seeded, 5u);
  // Fills the gallery up to five; a sixth upload then answers 409 and adds nothing.
  for (size_t n = seeded; n < 5; ++n) {
    ASSERT_EQ(upload("/gallery", kJpeg, "image/jpeg", "shop.jpg").status, 200);
  }
  const Answer sixth = upload("/gallery", kJpeg, "image/jpeg", "shop.jpg");
  EXPECT_EQ(sixth.status, 409);
  const Json gallery = record()["gallery_images"];
  ASSERT_EQ(gallery.size(), 5u);
  const std::string first = gallery[0]["id"];
  // The first delete answers 204, and a second delete of the same id answers 404. That frees one
  // place, so the next upload succeeds again.
  EXPECT_EQ(api("DELETE", "/gallery/" + first).status, 204);
  EXPECT_EQ(api("DELETE", "/gallery/" + first).status, 404);
  EXPECT_EQ(upload("/gallery", kPng, "image/png", "shop.png").status, 200);
  EXPECT_EQ(record()["gallery_images"].size(), 5u);
}

TEST_F(Settings, DeliveryZonesNeedADistanceAndTakeAnEmptyFeeAsFree) {
  struct Case {
    const char* name;
    Json body;
    int status;
    double fee;
  };
  // fee is only compared for accepted zones. An empty or missing fee is stored as 0, while
  // distance 0, a negative distance, a missing distance or a negative fee are refused.
  const Case cases[] = {
      {"distance 0", {{"max_distance_km", 0}, {"fee", 1000}}, 422, 0},
      {"negative distance", {{"max_distance_km", -2}, {"fee", 1000}}, 422, 0},
      {"no distance", {{"fee", 1000}}, 422, 0},
      {"negative fee", {{"max_distance_km", 4}, {"fee", -1}}, 422, 0},
      {"empty fee", {{"max_distance_km", 21}, {"fee", ""}}, 201, 0},
      {"no fee", {{"max_distance_km", 22}}, 201, 0},
      {"a fee", {{"max_distance_km", 0.5}, {"fee", 1500}}, 201, 1500},
  };
  const size_t before = api("GET", "/delivery-zones").body.size();
  size_t added = 0;
  for (const Case& c : cases) {
    const Answer a = api("POST", "/delivery-zones", c.body);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.dump();
    if (a.status != 201) continue;
    ++added;
    EXPECT_EQ(a.body["fee"].get<double>(), c.fee) << c.name;
  }
  const Json zones = api("GET", "/delivery-zones").body;
  ASSERT_EQ(zones.size(), before + added);
  // The zones come back in ascending max_distance_km order. The check on zones[0] then needs every
  // seeded zone to reach at least 0.5 km.
  for (size_t i = 1; i < zones.size(); ++i) {
    EXPECT_LE(zones[i - 1]["max_distance_km"].get<double>(), zones[i]["max_distance_km"].get<double>());
  }
  EXPECT_EQ(zones[0]["max_distance_km"].get<double>(), 0.5);
  EXPECT_EQ(api("DELETE", "/delivery-zones/" + zones[0]["id"].get<std::string>()).status, 204);
  EXPECT_EQ(api("GET", "/delivery-zones").body.size(), before + added - 1);
}

TEST_F(Settings, ServicesPutReplacesTheSet) {
  const Json catalog = server_->api("GET", "/pharmacy-services", *owner_).body;
  ASSERT_GE(catalog.size(), 3u);
  // a is the first catalog entry and b the third, so the test needs at least three services.
  const std::string a = catalog[0]["id"], b = catalog[2]["id"];
  // Sending {b, a, b} stores each service once, and the exact comparison expects the answer [a, b]
  // with only an id on each entry.
  Answer put = api("PUT", "/services", {{"service_ids", {b, a, b}}});
  ASSERT_EQ(put.status, 200) << put.body.dump();
  EXPECT_EQ(put.body["services"], Json::parse("[{\"id\":\"" + a + "\"},{\"id\":\"" + b + "\"}]"));
  // One unknown id refuses the whole set, so the two services from before remain.
  EXPECT_EQ(api("PUT", "/services", {{"service_ids", {a, "svc_none"}}}).status, 422);
  EXPECT_EQ(record()["services"].size(), 2u);
  // An empty array is accepted and clears the set.
  EXPECT_EQ(api("PUT", "/services", {{"service_ids", Json::array()}}).status, 200);
  EXPECT_TRUE(record()["services"].empty());
}

TEST_F(Settings, PaymentChannelsUpsertByChannel) {
  const auto channels = [](const char* query) { return api("GET", std::string("/payment-channels") + query).body; };
  const size_t all = channels("").size();
  // Enabling a channel with an empty paybill is refused.
  const Json off = {{"channel", "halopesa"}, {"paybill_number", ""}, {"account_name", ""}, {"is_enabled", true}};
  EXPECT_EQ(api("PUT", "/payment-channels", off).status, 422);  // no paybill to pay into
  const Json on = {{"channel", "halopesa"}, {"paybill_number", " 445566 "}, {"account_name", "Dar Main"}, {"is_enabled", true}};
  const Answer saved = api("PUT", "/payment-channels", on);
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  // The stored paybill is trimmed of its surrounding spaces.
  EXPECT_EQ(saved.body["paybill_number"], "445566");
  Json again = on;
  again["is_enabled"] = false;
  EXPECT_EQ(api("PUT", "/payment-channels", again).body["is_enabled"], false);
  // Two saves of "halopesa" add one channel, not two: a second PUT for the same channel updates
  // it. This count assumes halopesa was not among the channels before.
  EXPECT_EQ(channels("").size(), all + 1);
  for (const Json& c : channels("?enabled_only=true")) EXPECT_EQ(c["is_enabled"], true) << c.dump();
  // An unknown channel name is refused even when it is disabled.
  EXPECT_EQ(api("PUT", "/payment-channels", {{"channel", "paypal"}, {"is_enabled", false}}).status, 422);
}

TEST_F(Settings, WorkingHoursAndOnlineStatus) {
  const Json days = {{{"day", "monday"}, {"hours", "07:00 - 20:00"}, {"is_closed", false}},
                     {{"day", "sunday"}, {"hours", ""}, {"is_closed", true}}};
  // The day list replaces the stored working hours, which then equal it exactly.
  ASSERT_EQ(api("PATCH", "/working-hours", {{"days", days}}).status, 200);
  EXPECT_EQ(record()["working_hours"], days);
  // A repeated day, or a day name that is not known, is refused. The check that follows shows
  // neither changed the stored hours.
  EXPECT_EQ(api("PATCH", "/working-hours", {{"days", {days[0], days[0]}}}).status, 422);
  EXPECT_EQ(api("PATCH", "/working-hours", {{"days", {{{"day", "funday"}}}}}).status, 422);
  EXPECT_EQ(record()["working_hours"], days);
  EXPECT_EQ(api("PATCH", "/online-status", {{"is_online", false}}).body["is_online"], false);
  EXPECT_EQ(api("PATCH", "/online-status", {{"is_online", true}}).body["is_online"], true);
}

TEST_F(Settings, OnlyTheOwnerChangesSettings) {
  const std::string cashier = server_->token_for(kCashierPhone);
  const std::string base = "/pharmacies/ph_dar";
  // A cashier's token gets 403 on each of these owner-only changes, and also on reading the visit
  // analytics.
  EXPECT_EQ(server_->api("PATCH", base, cashier, {{"city", "Arusha"}}).status, 403);
  EXPECT_EQ(server_->api("PUT", base + "/services", cashier, {{"service_ids", Json::array()}}).status, 403);
  EXPECT_EQ(server_->api("POST", base + "/delivery-zones", cashier, {{"max_distance_km", 3}}).status, 403);
  EXPECT_EQ(server_->api("PATCH", base + "/online-status", cashier, {{"is_online", false}}).status, 403);
  EXPECT_EQ(server_->api("GET", base + "/analytics/timeseries", cashier).status, 403);
  // The letterhead of any member's wholesale documents reads the live channels.
  EXPECT_EQ(server_->api("GET", base + "/payment-channels?enabled_only=true", cashier).status, 200);
}

}  // namespace
}  // namespace zelnar::backend::testing
