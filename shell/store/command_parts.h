#pragma once
// Each file of the store registers the commands over its own tables; store_commands.cpp
// puts them together. Answers are ordered JSON so records keep their documented key order.
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "store/database.h"

namespace zelnar::store {

using Ordered = nlohmann::ordered_json;

void add_dashboard_commands(zelnar::CommandTable& table);
void add_pos_inventory_commands(zelnar::CommandTable& table);
void add_profile_photo_commands(zelnar::CommandTable& table);
void add_receipt_commands(zelnar::CommandTable& table);
void add_offline_auth_commands(zelnar::CommandTable& table);
void add_cache_commands(zelnar::CommandTable& table);

// An absent text is written as null.
inline Ordered text_or_null(const std::optional<std::string>& text) {
  return text ? Ordered(*text) : Ordered(nullptr);
}

// Reads the first row of a select keyed by one text on a fresh connection, or null when
// there is none (not-found is never an error).
template <class Read>
Ordered first_row(std::string_view sql, const std::string& key, Read read) {
  auto conn = open();
  auto select = conn.prepare(sql);
  select.bind(1, key);
  if (!select.step()) return nullptr;
  return read(select);
}

// Binds every text of `texts` in order from parameter 1 and runs the statement once on a
// fresh connection: the shape of the store's single-statement upserts.
void run_once(std::string_view sql, std::initializer_list<std::optional<std::string>> texts);

}  // namespace zelnar::store
