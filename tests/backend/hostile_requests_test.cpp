// Hostile requests against the backend: each is refused cleanly with nothing changed, no
// internal text leaks, and the backend goes on answering ordinary requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "backend_process.h"
#include "common/sqlite_db.h"
#include "common/utf8_text.h"

namespace zelnar::backend::testing {
namespace {

// Every row of every table but the sign-in tokens, as text: the same text before and after a
// request means the request changed nothing.
std::string state_of(const std::string& db_path) {
  // The LIKE pattern drops any table with "token" anywhere in its name, and ORDER BY name fixes
  // the table order so that two snapshots of an unchanged database compare equal as text.
  auto conn = db::Connection::open(db_path);
  std::vector<std::string> tables;
  auto st = conn.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '%token%' "
      "ORDER BY name");
  while (st.step()) tables.push_back(st.text(0));
  std::string out;
  for (const std::string& table : tables) {
    out += "# " + table + "\n";
    // The table name is put in double quotes so that a name that is also an SQL keyword still
    // reads as an identifier. The names come from sqlite_master, not from any request.
    const std::string sql = "SELECT * FROM \"" + table + "\"";
    // sqlite3_exec calls the lambda once per row. A lambda that captures nothing converts to the C
    // function pointer the callback needs, and the output string reaches it through the void*
    // argument.
    sqlite3_exec(
        conn.raw(), sql.c_str(),
        [](void* sink, int count, char** values, char**) {
          auto& text = *static_cast<std::string*>(sink);
          // NULL columns arrive as null pointers and are written as "NULL". Every value is
          // followed by "|", so a row (1, NULL) becomes "1|NULL|" and an empty string stays
          // distinct from NULL.
          for (int i = 0; i < count; ++i) text += std::string(values[i] ? values[i] : "NULL") + "|";
          text += "\n";
          // A nonzero return would make sqlite3_exec stop early, so 0 keeps every row in the
          // snapshot.
          return 0;
        },
        &out, nullptr);
  }
  return out;
}

// Sends only the head of a request that announces `length` bytes of body, and reads the
// answer: a refusal of that kind must come without the body ever being sent.
Answer head_only(int port, const std::string& method, const std::string& path, size_t length,
                 const httplib::Headers& headers) {
  Answer answer;
  // A raw socket is used so that the head can be sent and the connection kept open with no body
  // behind it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // The 10 second receive timeout bounds each recv. If the backend waits for the announced body
  // instead of answering, recv returns -1, the loop ends and the test fails rather than hanging.
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // On a failed connect the default Answer comes back, and the status and is_object checks in the
  // caller then fail.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return answer;
  }
  // Content-Length announces the body but none is ever written. The blank line appended below is
  // what ends the head.
  std::string head = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                     "Content-Type: application/json\r\nContent-Length: " +
                     std::to_string(length) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  // MSG_NOSIGNAL makes send return an error if the backend has already closed the connection,
  // instead of raising SIGPIPE, which would end the test process.
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[4096];
  size_t head_end = std::string::npos;
  size_t body_length = 0;
  // The loop reads until the whole answer is in, the peer closes (0) or the timeout hits (-1). For
  // example, a head ending at offset 100 with Content-Length 50 stops once 154 bytes are held.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
    // head_end is searched only while still npos, so the header block is lowercased and parsed
    // once, as soon as the blank line arrives.
    if (head_end == std::string::npos && (head_end = text.find("\r\n\r\n")) != std::string::npos) {
      std::string lower = text.substr(0, head_end);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t at = lower.find("content-length: ");
      // 16 is the length of "content-length: ". stoul reads the digits and stops at the following
      // "\r".
      if (at != std::string::npos) body_length = std::stoul(lower.substr(at + 16));
    }
    if (head_end != std::string::npos && text.size() >= head_end + 4 + body_length) break;
  }
  close(fd);
  // At least 12 bytes are needed for "HTTP/1.1 " plus a three-digit code. The status is read from
  // offsets 9 to 11, so "HTTP/1.1 413 ..." gives 413.
  if (head_end == std::string::npos || text.size() < 12) return answer;
  answer.status = std::stoi(text.substr(9, 3));
  std::string lines = text.substr(0, head_end);
  // Parsing starts at the first CRLF, which skips the status line. Each pass takes the text
  // between this CRLF and the next, and the last line runs to the end of the block. Values keep
  // the space after the colon.
  for (size_t start = lines.find("\r\n"); start != std::string::npos;) {
    const size_t end = lines.find("\r\n", start + 2);
    const std::string line = lines.substr(start + 2, end == std::string::npos ? end : end - start - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) answer.headers.emplace(line.substr(0, colon), line.substr(colon + 1));
    start = end;
  }
  // With exceptions off, a body that is not JSON parses to a discarded value instead of throwing,
  // and the caller's is_object assertion reports it.
  answer.body = Json::parse(text.substr(head_end + 4), nullptr, false);
  return answer;
}

// Builds depth openers, then "1", then depth closers: nested(2, "[", "]") gives "[[1]]", and
// nested(2, "{\"a\":", "}") gives {"a":{"a":1}}.
std::string nested(size_t depth, const std::string& open, const std::string& close) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += "1";
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// One backend process serves every test in the suite. The statics are pointers because they are
// created in the static SetUpTestSuite and must outlive each test object, and TearDownTestSuite
// deletes them.
class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Order matters: the server must exist before the logins, and the owner's token is needed to
    // create the customer. If creation fails, customer_id_ is empty, which the first test asserts
    // against.
    server_ = new BackendProcess({"--faults"});
    const Json owner = server_->login(kOwnerPhone);
    const Json cashier = server_->login(kCashierPhone);
    owner_ = new std::string(owner["access_token"]);
    cashier_ = new std::string(cashier["access_token"]);
    cashier_id_ = new std::string(cashier["user"]["id"]);
    Answer customer = server_->api("POST", "/pharmacies/ph_dar/wholesale/customers", *owner_,
                                   {{"name", "Duka Hostile"}, {"customer_type", "wholesale"}});
    // value("id", "") yields an empty string when the answer has no id, for example on a refusal.
    customer_id_ = new std::string(customer.body.value("id", ""));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
    delete cashier_;
    delete cashier_id_;
    delete customer_id_;
  }

  BackendProcess& s() { return *server_; }

  static BackendProcess* server_;
  static std::string* owner_;
  static std::string* cashier_;
  static std::string* cashier_id_;
  static std::string* customer_id_;
};

BackendProcess* Hostile::server_ = nullptr;
std::string* Hostile::owner_ = nullptr;
std::string* Hostile::cashier_ = nullptr;
std::string* Hostile::cashier_id_ = nullptr;
std::string* Hostile::customer_id_ = nullptr;

// Every case runs against the same live backend, so a case that did change state would also show
// up in the snapshots of the cases after it.
TEST_F(Hostile, EachIsRefusedAndChangesNothing) {
  ASSERT_FALSE(customer_id_->empty());
  // send and head_only take the full path, so P carries the /api/v1 prefix that the api() calls in
  // this file leave out.
  const std::string P = "/api/v1/pharmacies/ph_dar";
  const std::string owner = "Bearer " + *owner_;
  // The cashier's id serves both as the target of the permissions path and as the X-Acting-User-Id
  // header.
  const std::string relay = *cashier_id_;
  // update merges the extra keys into the single item, so {"discount_percent", "nan"} sits beside
  // inventory_id and quantity in a one-item cash sale.
  auto sale_with = [](const Json& item_extra) {
    Json item = {{"inventory_id", "inv_any"}, {"quantity", 1}};
    item.update(item_extra);
    return Json{{"payment_method", "cash"}, {"items", {item}}}.dump();
  };
  // Captures by reference to reach the customer created in SetUpTestSuite.
  auto invoice_with = [&](const Json& line) {
    return Json{{"customer_id", *customer_id_}, {"items", {line}}}.dump();
  };
  struct Case {
    const char* name;
    std::string method, path, body;
    httplib::Headers headers;
    int status;
    std::string detail;    // a part of the refusal's "detail"
    size_t announced = 0;  // sends only a head announcing this many body bytes
  };
  // The expected values separate body size from token: a 1 MB head is judged on its token (401),
  // while 3 MB with a valid token and 28 MB without one are refused as too large (413). A value of
  // 1e400 cannot be read as JSON at all, so it gets 400 rather than 422.
  const Case cases[] = {
      {"arrays nested 100000 deep with a key", "POST", P + "/pos/sales",
       nested(100000, "[", "]"), {{"Authorization", owner}, {"Idempotency-Key", "deep-1"}}, 400,
       "nests"},
      {"objects nested 100000 deep", "POST", P + "/wholesale/customers",
       nested(100000, "{\"a\":", "}"), {{"Authorization", owner}}, 400, "nests"},
      {"a custom period starting in 1969", "GET",
       P + "/reports/dashboard?period=custom&date_from=1969-12-31&date_to=2024-01-31", "",
       {{"Authorization", owner}}, 422, "1970"},
      {"a custom period ending in the year 10000", "GET",
       P + "/reports/top-products?period=custom&date_from=2024-01-01&date_to=10000-01-01", "",
       {{"Authorization", owner}}, 422, "YYYY-MM-DD"},
      {"a path that is not UTF-8", "GET", "/api/v1/pharmacies/%FF%FE/me", "",
       {{"Authorization", owner}}, 400, "UTF-8"},
      {"a query that is not UTF-8", "GET", "/api/v1/medicines?q=%C3%28", "",
       {{"Authorization", owner}}, 400, "UTF-8"},
      {"a line discount of \"nan\"", "POST", P + "/pos/sales",
       sale_with({{"discount_percent", "nan"}}), {{"Authorization", owner}}, 422,
       "discount_percent"},
      {"a credit limit of \"inf\"", "POST", P + "/wholesale/customers",
       Json{{"name", "Inf"}, {"customer_type", "retail"}, {"credit_limit", "inf"}}.dump(),
       {{"Authorization", owner}}, 422, "credit_limit"},
      {"a credit limit beyond any double", "POST", P + "/wholesale/customers",
       R"({"name":"Huge","customer_type":"retail","credit_limit":1e400})",
       {{"Authorization", owner}}, 400, "JSON"},
      {"a batch of 9e18 units", "POST", P + "/inventory",
       Json{{"medicine_id", "med_any"}, {"quantity", 9e18}}.dump(), {{"Authorization", owner}},
       422, "quantity"},
      {"a stock change of 1e19", "POST", P + "/inventory/inv_any/adjust-stock",
       Json{{"delta", 1e19}}.dump(), {{"Authorization", owner}}, 422, "delta"},
      {"an invoice line of 1e300 x 1e300", "POST", P + "/wholesale/invoices",
       invoice_with({{"quantity", 1e300}, {"unit_price", 1e300}}), {{"Authorization", owner}},
       422, "quantity"},
      {"an invoice of lines worth more than 1e12", "POST", P + "/wholesale/invoices",
       invoice_with({{"quantity", 1e6}, {"unit_price", 1e9}}), {{"Authorization", owner}}, 422,
       "items"},
      {"a limit beyond 64 bits", "GET", P + "/pos/sales?limit=99999999999999999999", "",
       {{"Authorization", owner}}, 400, "limit"},
      {"a negative offset", "GET", P + "/pos/sales?offset=-1", "", {{"Authorization", owner}},
       400, "offset"},
      {"a 28 MB body without a token", "POST", P + "/wholesale/customers", "", {}, 413,
       "too large", 28 * 1024 * 1024},
      {"a 1 MB body without a token", "POST", P + "/wholesale/customers", "", {}, 401,
       "authenticated", 1024 * 1024},
      {"a 1 MB body with a stale token", "POST", P + "/wholesale/customers", "",
       {{"Authorization", "Bearer stale"}}, 401, "token", 1024 * 1024},
      {"a 3 MB body with a token", "POST", P + "/wholesale/customers", "",
       {{"Authorization", owner}}, 413, "too large", 3 * 1024 * 1024},
      {"a customer name of 30 000 bytes", "POST", P + "/wholesale/customers",
       Json{{"name", std::string(30000, 'n')}, {"customer_type", "retail"}}.dump(),
       {{"Authorization", owner}}, 422, "name"},
      {"a relayed grant of rights to the cashier", "PUT",
       P + "/staff/" + relay + "/permissions",
       Json{{"permissions", {"pos_sales", "financial_management"}}}.dump(),
       {{"Authorization", owner}, {"X-Acting-User-Id", relay}}, 403, "owner"},
      {"a relayed invoice the cashier may not issue", "POST", P + "/wholesale/invoices",
       invoice_with({{"quantity", 1}, {"unit_price", 1000}}),
       {{"Authorization", owner}, {"X-Acting-User-Id", relay}}, 403, "financial_management"},
  };
  // Each case is bracketed by two snapshots, so a refusal that still wrote a row fails at the
  // state comparison.
  for (const Case& c : cases) {
    const std::string before = state_of(s().db_path());
    // A nonzero announced value selects the head-only path, and c.body is then ignored.
    const Answer a = c.announced
                         ? head_only(s().port(), c.method, c.path, c.announced, c.headers)
                         : s().send(c.method, c.path, c.body, "application/json", c.headers);
    EXPECT_EQ(a.status, c.status) << c.name << " " << a.body.dump();
    // The loop stops here on a body that is not an object, because value() below needs an object.
    ASSERT_TRUE(a.body.is_object()) << c.name;
    EXPECT_NE(a.body.value("detail", "").find(c.detail), std::string::npos)
        << c.name << " " << a.body.dump();
    for (const auto& [name, value] : a.headers) {
      // text is a copy, so lowercasing it leaves the answer's headers as received. A header such
      // as "X-Exception-Type" would fail the check.
      for (std::string text : {name, value}) {
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(text.find("exception"), std::string::npos) << c.name << " " << name;
      }
    }
    EXPECT_EQ(state_of(s().db_path()), before) << c.name;
  }
  // The backend is still there and still itself.
  Answer me = s().api("GET", "/users/me", *owner_);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar/pos/sales?limit=2", *owner_).status, 200);
}

// A relayed write the acting member may do is still done, as theirs.
TEST_F(Hostile, RelayedWriteWithinTheActorsRightsIsDoneAsTheActor) {
  // The customer created here stays in the shared backend for the tests that run after this one.
  Answer a = s().api("POST", "/pharmacies/ph_dar/wholesale/customers", *owner_,
                     {{"name", "Relayed Retail"}, {"customer_type", "retail"}},
                     {{"X-Acting-User-Id", *cashier_id_}});
  EXPECT_EQ(a.status, 201) << a.body.dump();
  // Owner-only reads are not writes: the header does not narrow them.
  EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar/staff/" + *cashier_id_ + "/permissions", *owner_,
                    nullptr, {{"X-Acting-User-Id", *cashier_id_}})
                .status,
            200);
}

// "%" and "_" are letters in every search, not wildcards; a plain term still finds rows.
TEST_F(Hostile, SearchesTakeWildcardsLiterally) {
  // Each search is paired with a term that must find rows, so an empty result for a wildcard
  // cannot come from an empty table.
  const struct {
    std::string path;
    std::string plain;
  } searches[] = {
      {"/medicines?q=", "a"},
      {"/pharmacies/ph_dar/pos/lookup/search?q=", "a"},
      {"/pharmacies/ph_dar/wholesale/network-search?q=", "Zelnar"},
  };
  for (const auto& search : searches) {
    Answer plain = s().api("GET", search.path + search.plain, *owner_);
    ASSERT_EQ(plain.status, 200) << search.path;
    EXPECT_FALSE(plain.body.empty()) << search.path;
    // "%25" is the URL encoding of "%", so the queries are "%", "_", "%%" and "__". Read as LIKE
    // wildcards these would match every row. The empty arrays expected here assume no searched
    // name contains those characters.
    for (const char* wildcard : {"%25", "_", "%25%25", "__"}) {
      Answer a = s().api("GET", search.path + wildcard, *owner_);
      EXPECT_EQ(a.status, 200) << search.path << wildcard;
      EXPECT_EQ(a.body, Json::array()) << search.path << wildcard;
    }
  }
}

TEST_F(Hostile, NetworkSearchShowsPeoplesPhonesMaskedAndNoEmail) {
  // Runs as the cashier. Only rows whose result_type is "individual" are checked: each needs a
  // null email and a phone containing "***".
  Answer a = s().api("GET", "/pharmacies/ph_dar/wholesale/network-search?q=07&limit=50",
                     *cashier_);
  ASSERT_EQ(a.status, 200);
  int people = 0;
  for (const Json& row : a.body) {
    if (row["result_type"] != "individual") continue;
    ++people;
    EXPECT_TRUE(row["email"].is_null()) << row.dump();
    ASSERT_TRUE(row["phone"].is_string()) << row.dump();
    EXPECT_NE(row["phone"].get<std::string>().find("***"), std::string::npos) << row.dump();
  }
  // Without this check, a search that returned no people would pass the loop vacuously.
  EXPECT_GT(people, 0) << "the search should reach the demo accounts";
}

// A file name that is not UTF-8 is repaired on upload, and the visit's answers stay whole.
TEST_F(Hostile, AttachmentNameThatIsNotUtf8NeverPoisonsTheVisit) {
  // Each step needs the one before: the lookup gives the patient id, the OTP is sent and its code
  // read back through the test route, and verifying it yields the grant id that forms the session
  // path.
  const std::string staff = s().token_for(kPharmacistPhone);
  const std::string care = "/pharmacies/ph_dar/salvira";
  Answer found = s().api("POST", care + "/lookup", staff, {{"phone", kCashierPhone}});
  ASSERT_EQ(found.status, 200) << found.body.dump();
  const std::string patient = found.body["patient_user_id"];
  ASSERT_EQ(s().api("POST", care + "/otp/send", staff,
                    {{"patient_user_id", patient}, {"reason", "new_visit"}})
                .status,
            200);
  Answer code = s().api("GET", "/salvira/test/last-code?patient_user_id=" + patient, staff);
  ASSERT_EQ(code.status, 200);
  Answer grant = s().api("POST", care + "/otp/verify", staff,
                         {{"patient_user_id", patient}, {"code", code.body["code"]}});
  ASSERT_EQ(grant.status, 200) << grant.body.dump();
  const std::string session = "/salvira/" + grant.body["id"].get<std::string>();
  Answer visit = s().api("POST", session + "/visits", staff, Json::object());
  // Dividing by 100 accepts any 2xx status.
  ASSERT_EQ(visit.status / 100, 2) << visit.body.dump();

  // httplib is used directly to send a multipart upload. The bytes 0xFF and 0xFE never occur in
  // UTF-8, and 0xC3 is followed by '.' rather than a continuation byte.
  httplib::Client client("127.0.0.1", s().port());
  const httplib::MultipartFormDataItems form = {
      {"file", "%PDF-1.4 hostile", "scan-\xFF\xFE\xC3.pdf", "application/pdf"}};
  auto upload = client.Post(("/api/v1" + session + "/visits/" +
                             visit.body["id"].get<std::string>() + "/attachments")
                                .c_str(),
                            {{"Authorization", "Bearer " + staff}}, form);
  ASSERT_TRUE(upload);
  ASSERT_EQ(upload->status, 201) << upload->body;
  const Json stored = Json::parse(upload->body);
  const std::string name = stored["file_name"];
  EXPECT_TRUE(is_valid_utf8(name)) << name;
  // rfind(prefix, 0) == 0 checks that the stored name still starts with the ASCII part "scan-".
  EXPECT_EQ(name.rfind("scan-", 0), 0u) << name;

  // The listing and the finalize must both still succeed with the repaired name stored on the
  // visit.
  Answer visits = s().api("GET", session + "/visits", staff);
  EXPECT_EQ(visits.status, 200) << visits.body.dump();
  Answer finalize = s().api("POST", session + "/visits/" + visit.body["id"].get<std::string>() +
                                        "/finalize",
                            staff, Json::object());
  EXPECT_EQ(finalize.status / 100, 2) << finalize.body.dump();
}

}  // namespace
}  // namespace zelnar::backend::testing
