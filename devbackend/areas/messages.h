#pragma once
// Chats between a pharmacy and the consumer app's registered customers: one thread per
// customer and pharmacy.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// A customer's message to the pharmacy, in the thread of that customer (by the phone's account
// key), which it starts when there is none. Answers {"thread_id", "message"}.
Json add_customer_message(db::Connection& conn, const std::string& pharmacy_id,
                          const std::string& customer_name, const std::string& customer_phone,
                          const std::string& text);

}  // namespace zelnar::backend
