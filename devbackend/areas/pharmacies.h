#pragma once
// The pharmacy record as its settings show it, for the settings routes that answer it whole
// after a change.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// The whole record of one pharmacy with its services, gallery, working hours and rating;
// 404 when there is no such pharmacy.
Json pharmacy_record(db::Connection& conn, const std::string& id);

}  // namespace zelnar::backend
