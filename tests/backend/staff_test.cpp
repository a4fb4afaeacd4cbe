// The team as its owner manages it, over HTTP: invitations answered through the simulation
// switch, which records may be removed, who may call the staff routes at all, per-person
// overrides reaching the standing and the gates of other areas, and suspension.
#include <gtest/gtest.h>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

// Phones of seeded Dar accounts; the tests change their records on one shared server, so later
// tests see the earlier changes.
constexpr const char* kTechnicianPhone = "0712000004";  // active, with overrides
constexpr const char* kInvitedPhone = "0712000006";     // pending invitation
constexpr const char* kDeclinedPhone = "0712000007";    // declined invitation
constexpr const char* kOutsiderPhone = "0712000008";    // on no team

// One simulated server per suite, because invitations are answered through the /__dev/ switch.
// Changes carry across tests: e.g. the outsider is a cashier after the invitation test.
class Staff : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new BackendProcess({"--simulate"});
    owner_ = new std::string(server_->token_for(kOwnerPhone));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }

  // The newest staff record at Dar for a phone.
  Json record_for(const std::string& phone) {
    Answer list = s().api("GET", "/pharmacies/ph_dar/staff", owner());
    EXPECT_EQ(list.status, 200);
    Json found;
    for (const Json& r : list.body) {
      if (r["user_phone"] == phone) found = r;
    }
    // An unknown phone fails the test and returns a null Json. staff_path would then throw when it
    // reads id as a string.
    EXPECT_FALSE(found.is_null()) << phone;
    return found;
  }
  // Uses the staff record's id, not the user id; the demo-team test checks the two differ, so
  // using the wrong one cannot pass by chance.
  std::string staff_path(const std::string& phone) {
    return "/pharmacies/ph_dar/staff/" + record_for(phone)["id"].get<std::string>();
  }
  // Signs in without a token at the full /api/v1 path. Every seeded account uses kDemoPassword, so
  // the status reflects only the person's staff standing.
  Answer sign_in(const std::string& phone) {
    return s().call("POST", "/api/v1/auth/login", {{"phone", phone}, {"password", kDemoPassword}});
  }
  // Answers the invitation as the invitee would; staff_id is the invitation record's id.
  Answer decide(const std::string& staff_id, const char* decision) {
    return s().dev("/__dev/staff-invitations/" + staff_id + "/decision", owner(),
                   {{"decision", decision}});
  }
  // Permission lists come back as JSON arrays of key strings, so membership is a linear scan.
  static bool has_key(const Json& keys, const char* key) {
    for (const Json& k : keys)
      if (k == key) return true;
    return false;
  }

  static BackendProcess* server_;
  static std::string* owner_;
};

BackendProcess* Staff::server_ = nullptr;
std::string* Staff::owner_ = nullptr;

TEST_F(Staff, DemoTeamHasEveryState) {
  struct Expect {
    const char* phone;
    const char* role;
    const char* status;
    bool is_active;
  };
  // The rider is accepted but inactive, i.e. suspended. Pending and declined invitations are
  // inactive as well, but with their own status.
  const Expect expected[] = {
      {kOwnerPhone, "owner", "accepted", true},
      {kTechnicianPhone, "technician", "accepted", true},
      {"0712000005", "delivery_rider", "accepted", false},
      {kInvitedPhone, "operator", "pending", false},
      {kDeclinedPhone, "cashier", "declined", false},
  };
  for (const Expect& e : expected) {
    const Json r = record_for(e.phone);
    EXPECT_EQ(r["role"], e.role) << e.phone;
    EXPECT_EQ(r["status"], e.status) << e.phone;
    EXPECT_EQ(r["is_active"], e.is_active) << e.phone;
    // Record id and user id must differ for every row, so staff routes keyed by record id cannot
    // be fed a user id by mistake.
    EXPECT_NE(r["id"], r["user_id"]) << e.phone;
  }
  // The technician's overrides change what the role alone would give.
  Answer perms = s().api("GET", staff_path(kTechnicianPhone) + "/permissions", owner());
  ASSERT_EQ(perms.status, 200);
  EXPECT_EQ(perms.body["role"], "technician");
  EXPECT_TRUE(has_key(perms.body["effective"], "financial_reports"));
  EXPECT_FALSE(has_key(perms.body["effective"], "rx_review"));
  EXPECT_TRUE(has_key(perms.body["effective"], "pos_sales"));
  // A declined invitation or an open one gives no sign-in; the suspended rider neither.
  for (const char* phone : {kInvitedPhone, kDeclinedPhone, "0712000005", kOutsiderPhone}) {
    Answer refused = sign_in(phone);
    EXPECT_EQ(refused.status, 403) << phone;
    EXPECT_NE(refused.body.value("detail", "").find("no active pharmacy"), std::string::npos);
  }
}

TEST_F(Staff, InvitationIsAcceptedOrDeclinedThroughTheSwitch) {
  // The space in the query is URL-encoded as %20. Exactly one account must match, and it is not
  // yet staff.
  Answer search = s().api("GET", "/pharmacies/ph_dar/staff/search?q=hassan%20kimaro&limit=8", owner());
  ASSERT_EQ(search.status, 200);
  ASSERT_EQ(search.body.size(), 1u);
  EXPECT_EQ(search.body[0]["already_staff"], false);
  // Searching by a member's phone marks the result already_staff.
  Answer by_phone = s().api("GET", "/pharmacies/ph_dar/staff/search?q=0712000002", owner());
  ASSERT_EQ(by_phone.body.size(), 1u);
  EXPECT_EQ(by_phone.body[0]["already_staff"], true);

  // 404 for a phone with no account and 422 for an unknown role or a missing phone. 409 when the
  // person is already a member or already has a pending invitation.
  const struct {
    const char* name;
    Json body;
    int status;
  } refused[] = {
      {"no such account", {{"phone", "0799999999"}, {"role", "cashier"}}, 404},
      {"unknown role", {{"phone", kOutsiderPhone}, {"role", "janitor"}}, 422},
      {"no phone", {{"role", "cashier"}}, 422},
      {"already a member", {{"phone", kPharmacistPhone}, {"role", "cashier"}}, 409},
      {"already invited", {{"phone", kInvitedPhone}, {"role", "cashier"}}, 409},
  };
  for (const auto& r : refused) {
    // All sent with the owner's token, so the body alone decides the status.
    Answer a = s().api("POST", "/pharmacies/ph_dar/staff", owner(), r.body);
    EXPECT_EQ(a.status, r.status) << r.name << " " << a.body.dump();
    EXPECT_TRUE(a.body["detail"].is_string()) << r.name;
  }

  // Accepted: the person signs in and stands as the invited role.
  Answer invited =
      s().api("POST", "/pharmacies/ph_dar/staff", owner(), {{"phone", kOutsiderPhone}, {"role", "cashier"}});
  // The invitation starts pending and carries the inviting owner's name; the invitee still cannot
  // sign in until accepting.
  ASSERT_EQ(invited.status, 201) << invited.body.dump();
  EXPECT_EQ(invited.body["status"], "pending");
  EXPECT_EQ(invited.body["invited_by_name"], "Amani Mollel");
  EXPECT_EQ(sign_in(kOutsiderPhone).status, 403);
  Answer accepted = decide(invited.body["id"], "accept");
  ASSERT_EQ(accepted.status, 200) << accepted.body.dump();
  EXPECT_EQ(accepted.body["status"], "accepted");
  EXPECT_TRUE(accepted.body["responded_at"].is_string());
  // A second decision on an answered invitation is a conflict, so an acceptance cannot later be
  // turned into a decline.
  EXPECT_EQ(decide(invited.body["id"], "decline").status, 409);
  Answer newcomer = sign_in(kOutsiderPhone);
  ASSERT_EQ(newcomer.status, 200);
  // The newcomer's own token reads role cashier with pos_sales, tying the invited role to the
  // granted permissions.
  Answer me = s().api("GET", "/pharmacies/ph_dar/me", newcomer.body["access_token"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["staff_role"], "cashier");
  EXPECT_TRUE(has_key(me.body["permissions"], "pos_sales"));

  // Declined: a second invitation of someone who declined before, declined again, is the
  // only kind of record that may be removed.
  Answer again =
      s().api("POST", "/pharmacies/ph_dar/staff", owner(), {{"phone", kDeclinedPhone}, {"role", "technician"}});
  // Inviting someone who declined before is allowed with 201, unlike the pending invitee refused
  // with 409 above.
  ASSERT_EQ(again.status, 201) << again.body.dump();
  // An unknown decision word is 422 and leaves the invitation pending, so the decline after it
  // still succeeds.
  EXPECT_EQ(decide(again.body["id"], "maybe").status, 422);
  ASSERT_EQ(decide(again.body["id"], "decline").status, 200);
  EXPECT_EQ(sign_in(kDeclinedPhone).status, 403);
  const std::string declined_path = "/pharmacies/ph_dar/staff/" + again.body["id"].get<std::string>();
  const std::string pending_path = staff_path(kInvitedPhone);
  // An accepted member, a pending invitation and the owner's own record all refuse DELETE with
  // 409.
  for (const std::string& kept :
       {staff_path(kPharmacistPhone), pending_path, staff_path(kOwnerPhone)}) {
    EXPECT_EQ(s().api("DELETE", kept, owner()).status, 409) << kept;
  }
  // Only the declined record is removed, with 204, and a read of it afterwards is 404.
  EXPECT_EQ(s().api("DELETE", declined_path, owner()).status, 204);
  EXPECT_EQ(s().api("GET", declined_path, owner()).status, 404);
}

TEST_F(Staff, EveryStaffRouteIsTheOwnersAlone) {
  const std::string record = staff_path(kTechnicianPhone);
  // Covers each staff route and method. Write bodies are well-formed, so a 403 comes from the
  // caller's standing rather than validation.
  const struct {
    const char* method;
    std::string path;
    Json body;
  } routes[] = {
      {"GET", "/pharmacies/ph_dar/staff", nullptr},
      {"GET", "/pharmacies/ph_dar/staff/search?q=07", nullptr},
      {"GET", "/pharmacies/ph_dar/staff/permission-catalog", nullptr},
      {"POST", "/pharmacies/ph_dar/staff", {{"phone", kOutsiderPhone}, {"role", "owner"}}},
      {"GET", record, nullptr},
      {"PATCH", record, {{"role", "owner"}}},
      {"DELETE", record, nullptr},
      {"GET", record + "/permissions", nullptr},
      {"PATCH", record + "/permissions", {{"overrides", {{"financial_management", true}}}}},
      {"PUT", record + "/permissions", {{"permissions", {"financial_management"}}}},
  };
  // Neither the pharmacist nor the technician may call any of them, even though the technician's
  // overrides add financial_reports.
  for (const char* phone : {kPharmacistPhone, kTechnicianPhone}) {
    const std::string token = s().token_for(phone);
    for (const auto& r : routes) {
      Answer a = s().api(r.method, r.path, token, r.body);
      EXPECT_EQ(a.status, 403) << phone << " " << r.method << " " << r.path;
    }
  }
  // The owner reads them all, with the profile's sales and catalogue descriptions.
  Answer detail = s().api("GET", staff_path(kCashierPhone), owner());
  ASSERT_EQ(detail.status, 200);
  ASSERT_FALSE(detail.body["sales_by_day"].empty());
  EXPECT_GT(detail.body["sales_by_day"][0]["count"].get<int>(), 0);
  EXPECT_EQ(detail.body["recent_activity"][0]["type"], "pos_sale");
  Answer catalog = s().api("GET", "/pharmacies/ph_dar/staff/permission-catalog", owner());
  ASSERT_EQ(catalog.status, 200);
  EXPECT_TRUE(catalog.body[0]["description"].is_string());
}

TEST_F(Staff, OverridesReachTheStandingAndTheGates) {
  const std::string cashier = s().token_for(kCashierPhone);
  const std::string perms = staff_path(kCashierPhone) + "/permissions";
  // Takes the first Dar batch; any batch serves for the adjustment path.
  Answer batches = s().api("GET", "/pharmacies/ph_dar/inventory?limit=1", owner());
  ASSERT_EQ(batches.status, 200);
  const std::string adjust =
      "/pharmacies/ph_dar/inventory/" + batches.body[0]["id"].get<std::string>() + "/adjust-stock";
  const Json one_more = {{"delta", 1}, {"reason", "found"}};
  // Precondition: before any override the cashier cannot adjust stock, so the 200 at the end is
  // owed to the override.
  ASSERT_EQ(s().api("POST", adjust, cashier, one_more).status, 403);

  // An unknown permission key and a non-boolean value are each refused with 422.
  EXPECT_EQ(s().api("PATCH", perms, owner(), {{"overrides", {{"no_such_key", true}}}}).status, 422);
  EXPECT_EQ(s().api("PATCH", perms, owner(), {{"overrides", {{"pos_sales", "no"}}}}).status, 422);
  ASSERT_EQ(s().api("PATCH", perms, owner(), {{"overrides", {{"pos_sales", false}}}}).status, 200);
  // Merged, not replaced: the second change keeps the first.
  Answer merged = s().api("PATCH", perms, owner(), {{"overrides", {{"inventory_edit", true}}}});
  ASSERT_EQ(merged.status, 200);
  // Overrides are merged, not replaced: sending inventory_edit keeps the earlier pos_sales false,
  // so both keys are held.
  EXPECT_EQ(merged.body["overrides"], Json({{"pos_sales", false}, {"inventory_edit", true}}));

  Answer me = s().api("GET", "/pharmacies/ph_dar/me", cashier);
  EXPECT_FALSE(has_key(me.body["permissions"], "pos_sales"));
  EXPECT_TRUE(has_key(me.body["permissions"], "inventory_edit"));
  // cash_reports is untouched by the overrides and stays from the role.
  EXPECT_TRUE(has_key(me.body["permissions"], "cash_reports"));
  // The empty sale body gets 403 rather than a validation error, so the permission gate answers
  // first.
  EXPECT_EQ(s().api("POST", "/pharmacies/ph_dar/pos/sales", cashier, Json::object()).status, 403);
  // The adjustment refused at the start now succeeds and adds one unit to that batch on the shared
  // server.
  EXPECT_EQ(s().api("POST", adjust, cashier, one_more).status, 200);
}

TEST_F(Staff, SuspendedMemberIsRefusedEverywhere) {
  const std::string record = staff_path(kTechnicianPhone);
  // Taken before the suspension, to show that an already issued token is refused as well as a new
  // sign-in.
  const std::string old_token = s().token_for(kTechnicianPhone);
  // The owner's own record is never suspended or demoted.
  const std::string own = staff_path(kOwnerPhone);
  // The owner's own record refuses both suspension and demotion with 409.
  EXPECT_EQ(s().api("PATCH", own, owner(), {{"is_active", false}}).status, 409);
  EXPECT_EQ(s().api("PATCH", own, owner(), {{"role", "cashier"}}).status, 409);
  EXPECT_EQ(s().api("PATCH", record, owner(), {{"role", "janitor"}}).status, 422);
  // A pending invitation cannot be switched active by PATCH; only the invitee's decision changes
  // it.
  EXPECT_EQ(s().api("PATCH", staff_path(kInvitedPhone), owner(), {{"is_active", true}}).status,
            409);

  Answer suspended = s().api("PATCH", record, owner(), {{"is_active", false}});
  ASSERT_EQ(suspended.status, 200);
  EXPECT_EQ(suspended.body["is_active"], false);
  Answer refused = sign_in(kTechnicianPhone);
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.body["detail"].is_string());
  // The old token is refused on Dar's routes, and /pharmacies/mine lists nothing for it, so
  // suspension takes effect without a new sign-in.
  EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar/me", old_token).status, 403);
  EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar/pos/sales", old_token).status, 403);
  EXPECT_TRUE(s().api("GET", "/pharmacies/mine", old_token).body.empty());

  // Reactivation and a role change in one PATCH; the fresh token's me shows the technician back as
  // pharmacist.
  ASSERT_EQ(s().api("PATCH", record, owner(), {{"is_active", true}, {"role", "pharmacist"}}).status,
            200);
  Answer back = sign_in(kTechnicianPhone);
  ASSERT_EQ(back.status, 200);
  Answer me = s().api("GET", "/pharmacies/ph_dar/me", back.body["access_token"]);
  EXPECT_EQ(me.body["staff_role"], "pharmacist");
}

}  // namespace
}  // namespace zelnar::backend::testing
