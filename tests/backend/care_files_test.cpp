// Care attachments travel through the router like every route: an upload passes the sign-in,
// the grant's membership and permission checks and the idempotency store, and a file read
// answers the stored bytes with their media type and name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

struct Upload {
  // Status 0 means httplib returned no result, for example when the answer was cut.
  int status = 0;  // 0: no answer at all
  Json body;
};

class CareFiles : public ::testing::Test {
 protected:
  // A single backend serves the whole suite, started with --faults so tests can post rules to
  // /__faults. The two visits are opened once here, so attachments uploaded by one test remain for
  // the tests after it.
  static void SetUpTestSuite() {
    server_ = new BackendProcess({"--faults"});
    owner_ = server_->token_for(kOwnerPhone);
    pharmacist_ = server_->token_for(kPharmacistPhone);
    dar_ = open_visit(pharmacist_, kDar, kCashierPhone);
    // The owner opens this visit with their own phone as the patient.
    arusha_ = open_visit(owner_, "ph_arusha", kOwnerPhone);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Clears every fault rule after each test, so a drop set in one test cannot cut answers in the
  // next.
  void TearDown() override { server_->call("DELETE", "/__faults"); }

  struct Visit {
    std::string grant;
    std::string id;
  };

  // A care session opened by `token` at `pharmacy` for the patient with `phone`, and a visit.
  static Visit open_visit(const std::string& token, const std::string& pharmacy,
                          const std::string& phone) {
    // Lookup, OTP send, reading the code through a test route, then OTP verify yields the grant.
    // Only the final visit status is checked, so a failure in an earlier step shows up as "no
    // visit".
    const std::string care = "/pharmacies/" + pharmacy + "/salvira";
    const Answer found = server_->api("POST", care + "/lookup", token, {{"phone", phone}});
    const std::string patient = found.body.value("patient_user_id", "");
    server_->api("POST", care + "/otp/send", token,
                 {{"patient_user_id", patient}, {"reason", "new_visit"}});
    const Answer code =
        server_->api("GET", "/salvira/test/last-code?patient_user_id=" + patient, token);
    const Answer grant = server_->api("POST", care + "/otp/verify", token,
                                      {{"patient_user_id", patient}, {"code", code.body["code"]}});
    const std::string id = grant.body.value("id", "");
    const Answer visit = server_->api("POST", "/salvira/" + id + "/visits", token, Json::object());
    if (visit.status != 201) throw std::runtime_error("no visit: " + visit.body.dump());
    // The grant id comes first, then the visit id, matching the order of Visit's fields.
    return {id, visit.body["id"]};
  }

  static Upload upload(const Visit& v, const std::string& token, const std::string& bytes,
                       const std::string& type, const std::string& name,
                       const std::string& key = "") {
    httplib::Client client("127.0.0.1", server_->port());
    httplib::Headers headers;
    // An empty token leaves out the header entirely; the "no sign-in" case relies on this.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    // Each form item is field name, content, filename, content type; the note part has neither a
    // filename nor a type.
    const httplib::MultipartFormDataItems form = {{"file", bytes, name, type},
                                                  {"note", "from the counter", "", ""}};
    auto res = client.Post(
        ("/api/v1/salvira/" + v.grant + "/visits/" + v.id + "/attachments").c_str(), headers,
        form);
    if (!res) return {};
    return {res->status, Json::parse(res->body, nullptr, false)};
  }

  static std::vector<std::string> attachment_ids(const Visit& v, const std::string& token) {
    const Answer visits = server_->api("GET", "/salvira/" + v.grant + "/visits", token);
    std::vector<std::string> ids;
    for (const Json& visit : visits.body) {
      // Ids come from the visit listing rather than upload answers, so the count reflects what the
      // server actually stored for this visit.
      if (visit["id"] != v.id) continue;
      for (const Json& a : visit["attachments"]) ids.push_back(a["id"]);
    }
    return ids;
  }

  static BackendProcess* server_;
  static std::string owner_, pharmacist_;
  static Visit dar_, arusha_;
};

BackendProcess* CareFiles::server_ = nullptr;
std::string CareFiles::owner_, CareFiles::pharmacist_;
CareFiles::Visit CareFiles::dar_, CareFiles::arusha_;

TEST_F(CareFiles, RefusesAnUploadFromWhoMayNotOpenTheRecord) {
  // A member whose permissions give no access to care records.
  const Json cashier = server_->login(kCashierPhone);
  const std::string cashier_id = cashier["user"]["id"];
  // Narrowing the cashier to cash_reports means the second case meets a permission refusal, not a
  // membership one. Later tests do not use the cashier.
  ASSERT_EQ(server_
                ->api("PUT", "/pharmacies/ph_dar/staff/" + cashier_id + "/permissions", owner_,
                      {{"permissions", {"cash_reports"}}})
                .status,
            200);
  const std::string pdf = "%PDF-1.4 lab result";
  struct Case {
    const char* name;
    const Visit* visit;
    std::string token;
    std::string bytes;
    std::string type;
    int status;
  };
  // Each case fails a different check, and all send the filename "lab.pdf" whatever the type.
  const std::vector<Case> cases = {
      {"no sign-in", &dar_, "", pdf, "application/pdf", 401},
      {"a member without care permissions", &dar_, cashier["access_token"], pdf,
       "application/pdf", 403},
      {"someone not a member of the session's pharmacy", &arusha_, pharmacist_, pdf,
       "application/pdf", 403},
      {"a text file", &dar_, pharmacist_, "plain", "text/plain", 422},
      {"an empty file", &dar_, pharmacist_, "", "image/png", 422},
      {"a file over 10 MB", &dar_, pharmacist_, std::string(10 * 1024 * 1024 + 1, 'x'),
       "application/pdf", 422},
  };
  for (const Case& c : cases) {
    const Upload u = upload(*c.visit, c.token, c.bytes, c.type, "lab.pdf");
    EXPECT_EQ(u.status, c.status) << c.name << " " << u.body.dump();
    EXPECT_TRUE(u.body.contains("detail")) << c.name << " " << u.body.dump();
  }
  // Both lists are empty only because this test is declared before the tests that upload to the
  // same visits.
  EXPECT_TRUE(attachment_ids(dar_, pharmacist_).empty());
  EXPECT_TRUE(attachment_ids(arusha_, owner_).empty());
}

TEST_F(CareFiles, StoresAKeyedUploadOnceWhenItsAnswerWasLost) {
  // A 204 answer means the drop rule for POSTs to "/attachments" was accepted.
  ASSERT_EQ(server_
                ->call("POST", "/__faults",
                       {{"mode", "drop"}, {"method", "POST"}, {"path", "/attachments"}})
                .status,
            204);
  // The explicit length keeps the embedded NUL byte, which a plain literal would cut off at "PNG".
  const std::string scan("PNG\0scan", 8);
  const Upload lost = upload(arusha_, owner_, scan, "image/png", "shelf.png", "scan-1");
  // The test expects the server to store this upload but cut its answer, and the rule to cut only
  // this one answer.
  EXPECT_EQ(lost.status, 0) << "the answer should have been cut";
  const Upload first = upload(arusha_, owner_, scan, "image/png", "shelf.png", "scan-1");
  const Upload again = upload(arusha_, owner_, scan, "image/png", "shelf.png", "scan-1");
  ASSERT_EQ(first.status, 201) << first.body.dump();
  EXPECT_EQ(again.status, 201);
  // A retry under the same key answers the stored attachment's id instead of creating a new one.
  EXPECT_EQ(again.body["id"], first.body["id"]);
  EXPECT_EQ(attachment_ids(arusha_, owner_),
            std::vector<std::string>{first.body["id"].get<std::string>()});
  // The key names that one upload: other bytes under it are refused, not stored.
  const Upload other = upload(arusha_, owner_, "PNG other", "image/png", "shelf.png", "scan-1");
  // Same key, different bytes: refused with 422.
  EXPECT_EQ(other.status, 422) << other.body.dump();
  EXPECT_EQ(attachment_ids(arusha_, owner_).size(), 1u);
}

TEST_F(CareFiles, AnswersAFileWithItsMediaTypeAndName) {
  // An explicit length of 11 keeps the NUL and 0xff bytes, so the body comparison checks that
  // binary content survives the round trip.
  const std::string bytes("%PDF-1.4\0\xff\n", 11);
  const Upload stored =
      upload(dar_, pharmacist_, bytes, "application/pdf", "r\xC3\xA9sum\xC3\xA9 1.pdf");
  ASSERT_EQ(stored.status, 201) << stored.body.dump();
  httplib::Client client("127.0.0.1", server_->port());
  const std::string raw =
      "/api/v1/salvira/" + dar_.grant + "/attachments/" + stored.body["id"].get<std::string>() +
      "/raw";
  auto res = client.Get(raw.c_str(), {{"Authorization", "Bearer " + pharmacist_}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, bytes);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf");
  // Shown where it is opened; the plain name keeps to printable ASCII, the starred one
  // carries the real name (percent-encoded on the wire; the client library decodes it).
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "inline; filename=\"r__sum__ 1.pdf\"; filename*=UTF-8''r\xC3\xA9sum\xC3\xA9 1.pdf");
  // Without a bearer token, the file route answers 401 with a JSON error instead of the file.
  auto anonymous = client.Get(raw.c_str());
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(anonymous->get_header_value("Content-Type"), "application/json");
}

}  // namespace
}  // namespace zelnar::backend::testing
