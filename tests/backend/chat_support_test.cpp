// The inbox's other conversations over real HTTP: chat attachments that keep their media
// type, support tickets with the support team's replies, reported issues and their decisions.
#include <gtest/gtest.h>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

// A fixture that runs one simulated backend for the whole suite, so every test here sees the
// threads, tickets and disputes the earlier ones made. Tests that read "the newest" entry of a
// list depend on that shared state.
class Inbox : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The owner's token is asked of the server just
  // started, so the server must exist before it.
  static void SetUpTestSuite() {
    server_ = new BackendProcess({"--simulate"});
    owner_ = new std::string(server_->token_for(kOwnerPhone));
  }
  // Runs once after the suite's last test and frees both objects. No test touches them afterwards.
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }

  // These are raw static pointers because both objects live for the whole suite rather than being
  // built per test.
  static BackendProcess* server_;
  static std::string* owner_;
};

BackendProcess* Inbox::server_ = nullptr;
std::string* Inbox::owner_ = nullptr;

// Builds a two-part form body: a text field "attachment_type", then a "file" part carrying the
// file name, media type and bytes. Each part is opened by "--" plus the boundary and the body is
// closed by "--" plus the boundary plus "--". The boundary must match the one in the request's
// Content-Type. With boundary "zb" the parts are split by "\r\n--zb" and the body ends in
// "--zb--\r\n". The bytes are appended as they are, so zero bytes inside them survive.
std::string multipart(const std::string& boundary, const std::string& type_field,
                      const std::string& file_name, const std::string& media_type,
                      const std::string& bytes) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"attachment_type\"\r\n\r\n" +
         type_field + "\r\n--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: " + media_type + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

TEST_F(Inbox, ChatAttachmentsAreServedBackWithTheirMediaType) {
  Answer started = s().dev("/__dev/chat-messages", owner(),
                           {{"pharmacy_id", kDar},
                            {"customer_name", "Saida Omari"},
                            {"customer_phone", "0713555666"},
                            {"text", "Can you read this prescription?"}});
  ASSERT_EQ(started.status, 201);
  const std::string path =
      "/api/v1/chat/threads/" + started.body["thread_id"].get<std::string>() + "/messages";
  const httplib::Headers bearer = {{"Authorization", "Bearer " + owner()}};
  // Built with an explicit length of 16 because the literal holds zero bytes. The constructor
  // without a length would stop at the first of them.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The form's type field, the file sent, and the attachment_type the server is expected to
  // answer. The last case shows that a type field the server does not know comes back as
  // "document".
  struct Case {
    const char* type_field;
    const char* file_name;
    const char* media_type;
    std::string bytes;
    const char* attachment_type;
  } cases[] = {
      {"image", "label.png", "image/png", png, "image"},
      {"document", "price list.pdf", "application/pdf", "%PDF-1.4 demo", "document"},
      {"anything", "notes.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "PK\x03\x04",
       "document"},
  };
  // Each upload goes over multipart with the owner's bearer. Its answer must point at a served
  // file whose Content-Type is exactly the media type that was uploaded.
  for (const Case& c : cases) {
    Answer sent = s().send("POST", path + "/attachment",
                           multipart("zb", c.type_field, c.file_name, c.media_type, c.bytes),
                           "multipart/form-data; boundary=zb", bearer);
    ASSERT_EQ(sent.status, 201) << c.file_name << " " << sent.body.dump();
    EXPECT_EQ(sent.body["sender"], "pharmacy");
    EXPECT_EQ(sent.body["attachment_type"], c.attachment_type);
    EXPECT_EQ(sent.body["attachment_name"], c.file_name);
    const std::string url = sent.body["attachment_url"];
    const std::string origin = "http://127.0.0.1:" + std::to_string(s().port());
    // rfind with a start of 0 tests for a prefix: the URL must begin with the server's own
    // loopback origin and the attachments path.
    ASSERT_EQ(url.rfind(origin + "/api/v1/chat/attachments/", 0), 0u) << url;
    // Opened without a bearer, as an image tag opens it.
    Answer file = s().call("GET", url.substr(origin.size()));
    ASSERT_EQ(file.status, 200) << c.file_name;
    // The expected header is the sent media type verbatim, including the long office-document
    // type.
    EXPECT_EQ(file.headers.find("Content-Type")->second, c.media_type);
  }
  // Drops the leading "/api/v1" (seven characters), since api() is given paths without it here.
  // The limit of 200 keeps every message on one page, so back() is the last upload when messages
  // come oldest first.
  Answer listed = s().api("GET", path.substr(7) + "?limit=200", owner());
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(listed.body.back()["attachment_name"], "notes.docx");
  EXPECT_EQ(s().call("GET", "/api/v1/chat/attachments/not-a-key").status, 404);
  // A file part with no bytes is refused as unprocessable rather than stored.
  Answer empty = s().send("POST", path + "/attachment", multipart("zb", "image", "x.png",
                                                                  "image/png", ""),
                          "multipart/form-data; boundary=zb", bearer);
  EXPECT_EQ(empty.status, 422);
}

// A ticket's life: the pharmacist opens it, the support team answers through the dev route, the
// owner replies, and support resolves it.
TEST_F(Inbox, TicketIsOpenedAnsweredBySupportAndResolved) {
  const std::string pharmacist = s().token_for(kPharmacistPhone);
  Answer opened = s().api("POST", "/pharmacies/ph_dar/support/tickets", pharmacist,
                          {{"category", "prescription_help"},
                           {"subject", "Cannot read a doctor's handwriting"},
                           {"body", "Please call me back."},
                           {"rx_request_id", "rx_123"}});
  ASSERT_EQ(opened.status, 201) << opened.body.dump();
  const std::string id = opened.body["id"];
  EXPECT_EQ(opened.body["status"], "open");
  EXPECT_EQ(opened.body["rx_request_id"], "rx_123");
  // The ticket's body becomes its first message, sent by the pharmacy side.
  ASSERT_EQ(opened.body["messages"].size(), 1u);
  EXPECT_EQ(opened.body["messages"][0]["sender_type"], "pharmacy");
  EXPECT_EQ(opened.body["messages"][0]["body"], "Please call me back.");

  // The dev route stands in for the support team. It adds a reply and sets the status in the same
  // call.
  Answer answered = s().dev("/__dev/support-tickets/" + id + "/replies", owner(),
                            {{"body", "We will call within the hour."}, {"status", "in_progress"}});
  ASSERT_EQ(answered.status, 200) << answered.body.dump();
  // The owner's reply leaves the status the support team set. The thread is then the opening body,
  // support's reply and this message, in that order.
  Answer reply = s().api("POST", "/support/tickets/" + id + "/messages", owner(),
                         {{"body", "Thank you"}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["status"], "in_progress");
  ASSERT_EQ(reply.body["messages"].size(), 3u);
  EXPECT_EQ(reply.body["messages"][1]["sender_type"], "support");
  EXPECT_EQ(reply.body["messages"][2]["body"], "Thank you");

  // A support answer may carry only a status change with no text.
  ASSERT_EQ(s().dev("/__dev/support-tickets/" + id + "/replies", owner(),
                    {{"status", "resolved"}}).status, 200);
  Answer mine = s().api("GET", "/support/tickets/mine?pharmacy_id=ph_dar", owner());
  ASSERT_EQ(mine.status, 200);
  ASSERT_FALSE(mine.body.empty());
  // Newest first, so index 0 is the ticket just made, unless a newer one for the same branch
  // exists.
  EXPECT_EQ(mine.body[0]["id"], id) << "newest first";
  EXPECT_EQ(mine.body[0]["status"], "resolved");
  // Reading one ticket gives the same JSON as its entry in the list.
  EXPECT_EQ(s().api("GET", "/support/tickets/" + id, pharmacist).body, mine.body[0]);

  // The Arusha branch's tickets are not the Dar pharmacist's to read.
  Answer arusha = s().api("POST", "/pharmacies/ph_arusha/support/tickets", owner(),
                          {{"category", "general"}, {"subject", "Hello"}, {"body", "Hi"}});
  ASSERT_EQ(arusha.status, 201);
  const std::string other = arusha.body["id"];
  // Reading, replying to and listing the other branch's tickets are each refused to a member of
  // Dar only.
  EXPECT_EQ(s().api("GET", "/support/tickets/" + other, pharmacist).status, 403);
  EXPECT_EQ(s().api("POST", "/support/tickets/" + other + "/messages", pharmacist,
                    {{"body", "hi"}}).status, 403);
  EXPECT_EQ(s().api("GET", "/support/tickets/mine?pharmacy_id=ph_arusha", pharmacist).status, 403);
}

TEST_F(Inbox, TicketRefusals) {
  // 256 characters is one over the limit; substr(1) gives 255, which is accepted.
  const std::string long_subject(256, 'a');
  struct Case {
    const char* name;
    Json body;
    int status;
  } cases[] = {
      {"no subject", {{"category", "general"}, {"body", "x"}}, 422},
      {"blank body", {{"category", "general"}, {"subject", "s"}, {"body", "  "}}, 422},
      {"subject too long", {{"category", "general"}, {"subject", long_subject}, {"body", "x"}}, 422},
      {"subject of 255", {{"category", "general"}, {"subject", long_subject.substr(1)},
                          {"body", "x"}}, 201},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s().api("POST", "/pharmacies/ph_dar/support/tickets", owner(), c.body).status,
              c.status) << c.name;
  }
  // An unknown ticket id is 404 both to members and on the support team's dev route.
  EXPECT_EQ(s().api("GET", "/support/tickets/tkt_missing", owner()).status, 404);
  EXPECT_EQ(s().dev("/__dev/support-tickets/tkt_ph_dar_missing/replies", owner(),
                    {{"body", "x"}}).status, 404);
  Answer mine = s().api("GET", "/support/tickets/mine?pharmacy_id=ph_dar", owner());
  // Newest first, so this is the ticket of 255 characters created above. The dev route takes
  // "in_progress" and "resolved" but refuses "closed" with 422.
  EXPECT_EQ(s().dev("/__dev/support-tickets/" + mine.body[0]["id"].get<std::string>() +
                        "/replies", owner(), {{"status", "closed"}}).status, 422);
}

// A dispute is raised through the dev route, read by the pharmacy, and decided only through the
// dev route.
TEST_F(Inbox, ReportedIssueIsReadOnlyUntilThePlatformDecidesIt) {
  Answer reported = s().dev("/__dev/disputes", owner(),
                            {{"pharmacy_id", kDar},
                             {"category", "order"},
                             {"reason", "Wrong strength delivered"},
                             {"raised_by_name", "Mariam K."}});
  ASSERT_EQ(reported.status, 201) << reported.body.dump();
  const std::string id = reported.body["id"];
  Answer list = s().api("GET", "/pharmacies/ph_dar/disputes", owner());
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body[0]["id"], id);
  EXPECT_EQ(list.body[0]["status"], "open");
  EXPECT_TRUE(list.body[0]["resolution_notes"].is_null());

  // A decision must move the dispute away from "open": asking for "open" again is unprocessable.
  EXPECT_EQ(s().dev("/__dev/disputes/" + id + "/decision", owner(), {{"status", "open"}}).status,
            422);
  Answer decided = s().dev("/__dev/disputes/" + id + "/decision", owner(),
                           {{"status", "resolved"}, {"resolution_notes", "Refunded in full."}});
  ASSERT_EQ(decided.status, 200);
  list = s().api("GET", "/pharmacies/ph_dar/disputes", owner());
  EXPECT_EQ(list.body[0]["status"], "resolved");
  EXPECT_EQ(list.body[0]["resolution_notes"], "Refunded in full.");
  // A decision also stamps resolved_at, which was null while the dispute stayed open.
  EXPECT_FALSE(list.body[0]["resolved_at"].is_null());
  // Nothing of it can be changed from the pharmacy's side.
  EXPECT_EQ(s().api("PATCH", "/pharmacies/ph_dar/disputes/" + id, owner(), Json::object()).status,
            404);
}

}  // namespace
// The pharmacy can open a chat with a customer known from one of its orders. Asking twice gives
// the same thread.
TEST_F(Inbox, AConversationOpensWithACustomerThePharmacyKnowsFromAnOrder) {
  const Answer orders = s().api("GET", "/pharmacies/" + std::string(kDar) + "/orders", owner());
  ASSERT_EQ(orders.status, 200);
  // The orders answer is accepted either as a plain array or as an object with "items".
  const Json list = orders.body.is_array() ? orders.body : orders.body["items"];
  ASSERT_FALSE(list.empty());
  const Json order = list[0];
  const std::string path = "/pharmacies/" + std::string(kDar) + "/chat/threads/with-customer/";

  const Answer opened = s().api("POST", path + order["customer_id"].get<std::string>(), owner(),
                                Json::object());
  ASSERT_EQ(opened.status, 200) << opened.body.dump();
  EXPECT_EQ(opened.body["customer_name"], order["customer_name"]);
  const Answer again = s().api("POST", path + order["customer_id"].get<std::string>(), owner(),
                               Json::object());
  // A second open for the same customer answers the existing thread instead of creating one.
  EXPECT_EQ(again.body["id"], opened.body["id"]) << "one conversation per customer";
  const Answer threads =
      s().api("GET", "/chat/threads?pharmacy_id=" + std::string(kDar), owner());
  bool listed = false;
  // True once any listed thread has the opened thread's id.
  for (const Json& t : threads.body) listed = listed || t["id"] == opened.body["id"];
  EXPECT_TRUE(listed);

  // A customer id with no order at this pharmacy is refused with 404.
  EXPECT_EQ(s().api("POST", path + "cus_never_seen", owner(), Json::object()).status, 404);
}

}  // namespace zelnar::backend::testing
