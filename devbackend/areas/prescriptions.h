#pragma once
// Prescription requests from the consumer app's customers and the prescriptions on file that
// approvals are matched against.
#include <optional>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

// One medicine of a new submission.
struct RxRequestLine {
  std::string medicine_id;
  long long quantity = 0;
};

// A customer's submission: photos of one or more papers and the medicines asked for.
struct NewRxSubmission {
  std::string pharmacy_id;
  std::optional<std::string> customer_id;  // absent: an older request without an account
  std::string customer_name;
  std::optional<std::string> customer_phone;
  std::vector<std::string> images;
  std::vector<RxRequestLine> lines;
  std::string created_at;  // time text; now when empty
};

// Stores the submission (one request per line, sharing a submission id when there are several)
// and answers the new requests as the pharmacy list shows them.
Json add_rx_submission(db::Connection& conn, const NewRxSubmission& submission);

}  // namespace zelnar::backend
