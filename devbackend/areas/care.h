#pragma once
// Care sessions: a pharmacy reads and adds to a patient's care record only inside a grant the
// patient consented to with a six-digit code. Every grant is kept as the record's access history.
#include <optional>
#include <string>

#include "devbackend/router.h"

namespace httplib {
struct Request;
}

namespace zelnar::backend {

// Attachments carry bytes, not JSON: the upload (multipart field "file") and the raw read are
// answered here. Answers nothing for any other path. The caller holds the database lock.
struct RawAnswer {
  int status = 200;
  std::string body;
  std::string content_type;
};
std::optional<RawAnswer> answer_care_file(db::Connection& db, const httplib::Request& req,
                                          const std::string& relative_path);

}  // namespace zelnar::backend
