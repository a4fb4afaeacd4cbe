#pragma once
// Chats between a pharmacy and the consumer app's registered customers: one thread per
// customer and pharmacy.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// A customer's message to the pharmacy, in the thread of that customer (by the phone's account
// key), which it starts when there is none; it is pushed to the thread's open sockets. Answers
// {"thread_id", "message"}.
Json add_customer_message(db::Connection& conn, const std::string& pharmacy_id,
                          const std::string& customer_name, const std::string& customer_phone,
                          const std::string& text);

// Refuses (ApiError 404) a thread that does not exist and (403) one of a pharmacy the user is
// not a member of.
void check_thread_member(db::Connection& conn, const std::string& thread_id,
                         const std::string& user_id);

}  // namespace zelnar::backend
