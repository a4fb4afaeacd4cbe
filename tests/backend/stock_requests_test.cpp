// Label and verification requests of a batch: made by the pharmacy, decided by the platform's
// reviewer through the simulated actors' routes, which exist only with --simulate.
#include <gtest/gtest.h>

#include <set>

#include "stock_suite.h"

namespace zelnar::backend::testing {
namespace {

// Paths of the batches this file's requests are made under.
const std::string P = "/pharmacies/ph_dar";
// Decision routes with made-up ids, used only to see whether the route answers at all.
const char* const kDecisionRoutes[] = {"/__dev/label-requests/lbl_any/decision",
                                       "/__dev/verification-requests/ver_any/decision"};

// Starts its own backend without --simulate, separate from the suite's, and destroys it at the end
// of the test.
TEST(StockRequestDecisions, ExistOnlyWithSimulate) {
  BackendProcess plain;
  const std::string token = plain.token_for(kOwnerPhone);
  for (const char* path : kDecisionRoutes) {
    EXPECT_EQ(plain.dev(path, token, {{"status", "approved"}}).status, 404) << path;
  }
}

class StockRequests : public StockSuite {
 protected:
  // --simulate switches on the /__dev decision routes that the reviewer's steps go through.
  static void SetUpTestSuite() { start({"--simulate"}); }
  // Returns the path of the medicine's first listed batch. at(0) throws if the medicine has no
  // batch.
  std::string batch_path(const std::string& medicine_id) {
    Json list = api("GET", P + "/inventory?medicine_id=" + medicine_id).body;
    return P + "/inventory/" + list.at(0)["id"].get<std::string>();
  }
  // kind is "label" or "verification". The decision is sent with the owner's token on the dev
  // route.
  Answer decide(const std::string& kind, const std::string& id, const Json& body) {
    return server().dev("/__dev/" + kind + "-requests/" + id + "/decision", owner(), body);
  }
};

TEST_F(StockRequests, ALabelNeedsItsTextAndStartsPending) {
  const std::string path = batch_path("med_0010") + "/label-requests";
  // Missing text, text that is blank once trimmed, and text that is not a string are all refused
  // with 422.
  for (const Json& bad :
       {Json::object(), Json{{"label_text", "   "}}, Json{{"label_text", false}}}) {
    Answer a = api("POST", path, bad);
    EXPECT_EQ(a.status, 422) << bad;
    // The refusal's detail names the offending field.
    EXPECT_NE(a.body["detail"].get<std::string>().find("label_text"), std::string::npos);
  }
  // Surrounding spaces are trimmed, so " Clearance " is stored as "Clearance", and an absent note
  // comes back null.
  Answer made = api("POST", path, {{"label_text", " Clearance "}});
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.body["label_text"], "Clearance");
  EXPECT_EQ(made.body["status"], "pending");
  EXPECT_TRUE(made.body["note"].is_null());
  Json listed = api("GET", path).body;
  ASSERT_EQ(listed.size(), 1u);
  // The listed request must equal the create answer field for field.
  EXPECT_EQ(listed[0], made.body);

  Answer approved =
      decide("label", made.body["id"], {{"status", "approved"}, {"response", "Looks right"}});
  ASSERT_EQ(approved.status, 200) << approved.body;
  EXPECT_EQ(api("GET", path).body[0]["status"], "approved");
}

// The request lists are written as JSON text directly: every text must come back exactly.
TEST_F(StockRequests, TextsComeBackExactlyAsTheyWereSent) {
  // Each new request goes to the front of the list, so at(0) is always the one just made.
  const std::string path = batch_path("med_0012") + "/label-requests";
  // Covers a quote, a backslash, a newline and a tab, a control byte (the explicit length 5 keeps
  // \x01 as the last character) and non-ASCII text.
  const std::string texts[] = {"Say \"hi\"", "back\\slash", "two\nlines\tand tab",
                               std::string("bell\x01", 5), "Dawa – bei nafuu ✓"};
  for (const std::string& text : texts) {
    Answer made = api("POST", path, {{"label_text", text}, {"note", text}});
    ASSERT_EQ(made.status, 201) << made.body;
    const Json listed = api("GET", path).body.at(0);
    EXPECT_EQ(listed["label_text"], text);
    EXPECT_EQ(listed["note"], text);
  }
}

TEST_F(StockRequests, AVerificationWaitsForTheLastOneAndItsDecisionLeavesTheCatalogueAlone) {
  const std::string path = batch_path("med_0011") + "/verification-requests";
  const Json medicine_before = api("GET", "/medicines/med_0011").body;
  // A note of only spaces is stored as null.
  Answer first = api("POST", path, {{"note", "  "}});
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(first.body["status"], "pending");
  EXPECT_TRUE(first.body["note"].is_null());

  // While a verification is pending, another one is refused with 409 and nothing is added.
  Answer again = api("POST", path, {{"note", "Any news?"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.body["detail"].get<std::string>().find("pending"), std::string::npos);
  EXPECT_EQ(api("GET", path).body.size(), 1u);

  const std::string id = first.body["id"];
  const struct {
    Json body;
    int status;
  } refused[] = {{{{"status", "maybe"}}, 422}, {Json::object(), 422}};
  for (const auto& r : refused) EXPECT_EQ(decide("verification", id, r.body).status, r.status);
  EXPECT_EQ(decide("verification", "ver_none", {{"status", "approved"}}).status, 404);
  // A verification id on the label route is not found, so the two kinds of request do not share
  // ids.
  EXPECT_EQ(decide("label", id, {{"status", "approved"}}).status, 404);

  Answer rejected = decide("verification", id, {{"status", "rejected"}, {"response", "Blurry"}});
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(rejected.body["status"], "rejected");
  EXPECT_EQ(rejected.body["response"], "Blurry");
  // A decided request cannot be decided again.
  EXPECT_EQ(decide("verification", id, {{"status", "approved"}}).status, 409);

  // Once the last request was rejected, a new one is accepted.
  Answer second = api("POST", path, {{"note", "Clearer photo sent"}});
  ASSERT_EQ(second.status, 201) << second.body;
  ASSERT_EQ(decide("verification", second.body["id"], {{"status", "approved"}}).status, 200);
  const Json listed = api("GET", path).body;
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], second.body["id"]);  // newest first
  EXPECT_EQ(listed[0]["status"], "approved");
  // Approval leaves the catalogue's medicine record exactly as it was read before the first
  // request.
  EXPECT_EQ(api("GET", "/medicines/med_0011").body, medicine_before);
}

TEST_F(StockRequests, TheDemoHasLabelsAndVerificationsInEveryState) {
  std::set<std::string> labels, verifications;
  // Gathers every label status, but only the newest verification status, from the first batch of
  // the first three demo medicines.
  for (const char* medicine : {"med_0001", "med_0002", "med_0003"}) {
    const std::string b = batch_path(medicine);
    for (const Json& l : api("GET", b + "/label-requests").body) labels.insert(l["status"]);
    const Json v = api("GET", b + "/verification-requests").body;
    if (!v.empty()) verifications.insert(v[0]["status"]);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"approved", "pending"}));
  EXPECT_EQ(verifications, (std::set<std::string>{"approved", "pending", "rejected"}));
}

}  // namespace
}  // namespace zelnar::backend::testing
