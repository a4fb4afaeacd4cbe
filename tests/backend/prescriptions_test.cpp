// Prescription review: requests sent by app customers through the simulation route, approvals
// matched against the prescriptions on file, dispensing limited to what a paper has left, and
// rejections that reach the customer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "stock_suite.h"

namespace zelnar::backend::testing {
namespace {

// Unlike the raw paths in the hostile tests, these paths have no /api/v1 prefix and are given to
// api().
const std::string P = "/pharmacies/ph_dar";

// "--simulate" enables the /__dev/rx-requests route that submit uses. The last test in this file
// expects 404 on that route without the flag.
class Prescriptions : public StockSuite {
 protected:
  static void SetUpTestSuite() { start({"--simulate"}); }

  // Prescription-only medicines the demo pharmacy stocks, each of another name.
  static std::vector<std::string> rx_medicines() {
    // The medicines come from requests already listed, keeping the first request seen for each
    // medicine name, so the result depends on the demo data and follows the listing's order.
    std::vector<std::string> ids;
    std::set<std::string> names;
    for (const Json& r : api("GET", P + "/rx-requests").body) {
      if (names.insert(r["medicine_name"].get<std::string>()).second) ids.push_back(r["medicine_id"]);
    }
    return ids;
  }

  // A customer's submission of `items` ({medicine_id, quantity}); answers the new requests.
  static Json submit(const std::string& customer, Json items) {
    Answer a = server().dev("/__dev/rx-requests", owner(),
                            {{"pharmacy_id", "ph_dar"},
                             {"customer_id", customer},
                             {"customer_name", "Customer " + customer},
                             {"customer_phone", "0700 000 111"},
                             {"images", {"images/rx/prescription-1.svg"}},
                             {"items", items}});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(a.status, 201) << a.body;
    return a.body;
  }

  static Json paper(const std::string& patient, Json lines) {
    // The defaults give a paper issued 2026-12-01 and expiring 2026-12-31. Tests override single
    // fields to match or break the matching.
    return {{"patient_name", patient},          {"doctor_name", "Dr. Test"},
            {"clinic_name", "Test Clinic"},     {"issue_date", "2026-12-01"},
            {"expiration_date", "2026-12-31"}, {"lines", lines}};
  }

  static Json line(const Json& request, int prescribed, int dispense) {
    return {{"request_id", request["id"]},
            {"quantity_prescribed", prescribed},
            {"dispense_quantity", dispense},
            {"dosage_note", nullptr}};
  }

  // Scans the whole list and returns a null Json when the id is absent.
  static Json listed(const std::string& id) {
    for (const Json& r : api("GET", P + "/rx-requests").body) {
      if (r["id"] == id) return r;
    }
    return nullptr;
  }
};

TEST_F(Prescriptions, ASubmissionIsListedAsPendingRequestsSharingOneSubmission) {
  const auto meds = rx_medicines();
  // At least two distinct medicines are needed so that the one submission can hold two requests.
  ASSERT_GE(meds.size(), 2u);
  Json made = submit("c-list", {{{"medicine_id", meds[0]}, {"quantity", 5}},
                                {{"medicine_id", meds[1]}, {"quantity", 7}}});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]["submission_id"], made[1]["submission_id"]);
  Json pending = api("GET", P + "/rx-requests?status=pending").body;
  int mine = 0;
  for (const Json& r : pending) {
    EXPECT_EQ(r["status"], "pending");
    if (r["customer_id"] == "c-list") ++mine;
  }
  EXPECT_EQ(mine, 2);
  EXPECT_EQ(listed(made[1]["id"])["requested_quantity"], 7);
  EXPECT_EQ(listed(made[1]["id"])["images"], Json::array({"images/rx/prescription-1.svg"}));
  // An unknown status filter is refused with 422 rather than returning an empty list.
  EXPECT_EQ(api("GET", P + "/rx-requests?status=lost").status, 422);
}

// A paper transcribed twice is one prescription: what the first approval dispensed counts
// against the second, and a line used up is refused whatever the expiry the second one gives.
TEST_F(Prescriptions, ApprovalMatchesAPaperOnFileAndNeverDispensesBeyondWhatRemains) {
  // The first approval prescribes 10 and dispenses 6, leaving 4 on the paper's line, and the cases
  // below are traced against that.
  const auto meds = rx_medicines();
  const std::string med = meds[0];
  Json first = submit("c-reuse-1", {{{"medicine_id", med}, {"quantity", 6}}});
  Answer made = api("POST", "/rx-requests/review-batch", paper("Zawadi Ali", {line(first[0], 10, 6)}));
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_FALSE(made.body["matched_existing_prescription"]);
  EXPECT_EQ(made.body["prescription"]["lines"][0]["quantity_dispensed"], 6);
  Json approved = listed(first[0]["id"]);
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["approved_quantity"], 6);
  EXPECT_EQ(approved["prescription_id"], made.body["prescription"]["id"]);
  EXPECT_FALSE(approved["reviewed_by_name"].is_null());

  struct Case {
    const char* name;
    int dispense;
    const char* patient;       // the same paper in other spacing and case
    const char* expiration;    // never a reason to dispense more
    int status;
    int dispensed_after;       // on the paper's line
  };
  // Trace: 5 exceeds the 4 left, so 400 and the line stays at 6 even with a later expiry; 4 fits
  // exactly, so 200 and the line reaches 10; 1 more is refused, so the line stays at 10. The odd
  // spacing and case in the first row must still match the same paper.
  const Case cases[] = {
      {"beyond the 4 left", 5, "  zawadi   ALI ", "2027-06-30", 400, 6},
      {"exactly what is left", 4, "Zawadi Ali", "2026-12-31", 200, 10},
      {"a used-up line", 1, "Zawadi Ali", "2030-01-01", 400, 10},
  };
  for (const Case& c : cases) {
    // The case name is part of the customer id, so each case submits under a distinct customer.
    Json again = submit(std::string("c-reuse-") + c.name, {{{"medicine_id", med}, {"quantity", c.dispense}}});
    Json body = paper(c.patient, {line(again[0], 10, c.dispense)});
    body["expiration_date"] = c.expiration;
    Answer a = api("POST", "/rx-requests/review-batch", body);
    EXPECT_EQ(a.status, c.status) << c.name << a.body;
    // Read through the first request, whose prescription is the shared paper, so dispensed_after
    // checks the paper itself.
    Json prescription = listed(first[0]["id"])["prescription"];
    EXPECT_EQ(prescription["lines"][0]["quantity_dispensed"], c.dispensed_after) << c.name;
    // A refused batch must leave the new request pending, not half-approved.
    if (c.status == 400) {
      EXPECT_FALSE(a.body["detail"].get<std::string>().empty());
      EXPECT_EQ(listed(again[0]["id"])["status"], "pending") << c.name;
    } else {
      EXPECT_TRUE(a.body["matched_existing_prescription"]) << c.name;
      EXPECT_EQ(listed(again[0]["id"])["prescription_id"], prescription["id"]);
    }
  }
  // Another patient's paper with the same doctor and date is another prescription.
  Json other = submit("c-other", {{{"medicine_id", med}, {"quantity", 3}}});
  // Only the patient name differs from the paper's defaults.
  Answer fresh = api("POST", "/rx-requests/review-batch", paper("Rehema Ali", {line(other[0], 3, 3)}));
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_FALSE(fresh.body["matched_existing_prescription"]);
}

// Medicines written on the paper but not asked for are kept, so a later request for one of
// them is matched to that paper and limited by it.
TEST_F(Prescriptions, OtherMedicinesOnAPaperCatchItsLaterReuse) {
  const auto meds = rx_medicines();
  Json first = submit("c-other-lines", {{{"medicine_id", meds[0]}, {"quantity", 2}}});
  const std::string other_name = listed(first[0]["id"])["medicine_name"];
  // This goes to the single-request review route with approved true. other_medicine_lines records
  // medicines that were written on the paper but not asked for.
  Json body = {{"approved", true},
               {"patient_name", "Baraka Ndege"},
               {"doctor_name", "Dr. Other"},
               {"clinic_name", "Upanga Clinic"},
               {"issue_date", "2026-11-20"},
               {"expiration_date", "2026-12-20"},
               {"quantity_prescribed", 2},
               {"dispense_quantity", 2},
               {"dosage_note", "Twice daily"},
               {"other_medicine_lines",
                {{{"medicine_name", "Unlisted Syrup"}, {"quantity_prescribed", 1}, {"dosage_note", nullptr}}}}};
  // The paper's other line names a second medicine by its catalogue name.
  Json second = submit("c-other-lines-2", {{{"medicine_id", meds[1]}, {"quantity", 4}}});
  const std::string second_name = listed(second[0]["id"])["medicine_name"];
  body["other_medicine_lines"].push_back({{"medicine_name", second_name}, {"quantity_prescribed", 3}});
  Answer a = api("POST", "/rx-requests/" + first[0]["id"].get<std::string>() + "/review", body);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_FALSE(a.body["matched_existing_prescription"]);
  EXPECT_EQ(a.body["request"]["status"], "approved");
  // Three lines are expected: the requested medicine, "Unlisted Syrup" and the second medicine.
  // The third is pushed last and has dispensed nothing.
  ASSERT_EQ(a.body["prescription"]["lines"].size(), 3u);
  EXPECT_EQ(a.body["prescription"]["lines"][2]["quantity_dispensed"], 0);
  EXPECT_NE(other_name, second_name);

  // The patient, doctor, clinic and issue date are set to the first paper's, so this batch matches
  // it. The paper lists the second medicine with 3 prescribed, so asking to dispense 4 is refused
  // and 3 is accepted.
  Json later = paper("Baraka Ndege", {line(second[0], 4, 4)});
  later["doctor_name"] = "Dr. Other";
  later["clinic_name"] = "Upanga Clinic";
  later["issue_date"] = "2026-11-20";
  Answer refused = api("POST", "/rx-requests/review-batch", later);
  EXPECT_EQ(refused.status, 400) << refused.body;
  later["lines"][0]["dispense_quantity"] = 3;
  Answer accepted = api("POST", "/rx-requests/review-batch", later);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_TRUE(accepted.body["matched_existing_prescription"]);
}

TEST_F(Prescriptions, RejectionStoresItsReasonAndTellsTheCustomer) {
  const auto meds = rx_medicines();
  Json made = submit("c-reject", {{{"medicine_id", meds[0]}, {"quantity", 1}}});
  const std::string path = "/rx-requests/" + made[0]["id"].get<std::string>() + "/review";
  // All three are refused with 422: a rejection without a reason, a rejection with a blank reason,
  // and a reason with no approved flag.
  for (const Json& bad : {Json{{"approved", false}}, Json{{"approved", false}, {"rejection_reason", "  "}},
                          Json{{"rejection_reason", "x"}}}) {
    EXPECT_EQ(api("POST", path, bad).status, 422) << bad;
  }
  Answer a = api("POST", path, {{"approved", false}, {"rejection_reason", "Prescription appears expired"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body["request"]["status"], "rejected");
  EXPECT_EQ(listed(made[0]["id"])["rejection_reason"], "Prescription appears expired");
  // The notice is read back through the dev route, and its body must carry the stored reason.
  Json notices =
      server().dev("/__dev/rx-customer-notices", owner(), {{"customer_id", "c-reject"}}).body;
  ASSERT_TRUE(notices.is_array()) << notices;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0]["body"].get<std::string>().find("Prescription appears expired"),
            std::string::npos);
  // Decided once: neither decision is taken again.
  EXPECT_EQ(api("POST", path, {{"approved", false}, {"rejection_reason", "Again"}}).status, 409);
}

TEST_F(Prescriptions, RefusesBadTranscriptionsAndCallersWithoutThePermission) {
  const auto meds = rx_medicines();
  Json made = submit("c-bad", {{{"medicine_id", meds[0]}, {"quantity", 5}}});
  struct Case {
    const char* name;
    Json change;  // merged into a good batch
    int status;
  };
  // Json::update replaces top-level keys, so a "lines" change swaps out the whole lines array of
  // the good batch.
  const Case cases[] = {
      {"no doctor", {{"doctor_name", ""}}, 422},
      {"bad date", {{"issue_date", "01/12/2026"}}, 422},
      {"expires before issue", {{"expiration_date", "2026-11-01"}}, 422},
      {"no lines", {{"lines", Json::array()}}, 422},
      {"dispense over prescribed", {{"lines", {line(made[0], 2, 3)}}}, 400},
      {"zero dispensed", {{"lines", {line(made[0], 2, 0)}}}, 422},
      {"unknown request", {{"lines", {{{"request_id", "nope"}, {"quantity_prescribed", 1}, {"dispense_quantity", 1}}}}}, 404},
  };
  for (const Case& c : cases) {
    Json body = paper("Bad Case", {line(made[0], 5, 5)});
    body.update(c.change);
    Answer a = api("POST", "/rx-requests/review-batch", body);
    EXPECT_EQ(a.status, c.status) << c.name << a.body;
    EXPECT_TRUE(a.body.contains("detail")) << c.name;
  }
  // After every refused case the request is still pending, so no case was partly applied.
  EXPECT_EQ(listed(made[0]["id"])["status"], "pending");

  // The demo cashier has no "rx_review": neither the list nor a decision.
  const std::string cashier = server().token_for(kCashierPhone);
  // The cashier is refused 403 on both the listing and a decision.
  EXPECT_EQ(server().api("GET", P + "/rx-requests", cashier).status, 403);
  Answer refused = server().api("POST", "/rx-requests/review-batch", cashier,
                                paper("Bad Case", {line(made[0], 5, 5)}));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(listed(made[0]["id"])["status"], "pending");
}

// Walks every demo request and checks that all three states are present, that some line has
// dispensed its full prescribed quantity, and that some request has no customer id.
TEST_F(Prescriptions, DemoHasEveryStateAndAFullyDispensedLine) {
  std::set<std::string> states;
  bool used_up = false, without_customer = false;
  for (const Json& r : api("GET", P + "/rx-requests").body) {
    states.insert(r["status"].get<std::string>());
    without_customer = without_customer || r["customer_id"].is_null();
    if (r["prescription"].is_null()) continue;
    for (const Json& l : r["prescription"]["lines"]) {
      used_up = used_up || l["quantity_dispensed"] == l["quantity_prescribed"];
    }
  }
  EXPECT_EQ(states, (std::set<std::string>{"pending", "approved", "rejected"}));
  EXPECT_TRUE(used_up);
  EXPECT_TRUE(without_customer);
}

TEST(PrescriptionSimulation, ExistsOnlyWithSimulate) {
  // Built without "--simulate", so the dev route must not exist and answers 404.
  BackendProcess plain;
  const std::string token = plain.token_for(kOwnerPhone);
  EXPECT_EQ(plain.dev("/__dev/rx-requests", token, {{"pharmacy_id", "ph_dar"}}).status, 404);
}

}  // namespace
}  // namespace zelnar::backend::testing
