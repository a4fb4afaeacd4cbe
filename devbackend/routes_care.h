#pragma once
// Care sessions: a pharmacy reads and adds to a patient's care record only inside a grant the
// patient consented to with a six-digit code. Every grant is kept as the record's access history.
#include "devbackend/router.h"

namespace zelnar::backend {

void register_care_routes(Router& r);

}  // namespace zelnar::backend
