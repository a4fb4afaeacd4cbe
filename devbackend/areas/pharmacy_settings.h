#pragma once
// The lists a pharmacy record carries that live in tables of their own: the services it
// offers, its gallery and its working hours.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// [{"id"}] in the catalogue's order.
Json pharmacy_services(db::Connection& conn, const std::string& pharmacy_id);
// [{"day", "hours", "is_closed"}] Monday first.
Json pharmacy_working_hours(db::Connection& conn, const std::string& pharmacy_id);
// [{"id", "image_url", "sort_order"}] in sort order.
Json pharmacy_gallery(db::Connection& conn, const std::string& pharmacy_id);

}  // namespace zelnar::backend
