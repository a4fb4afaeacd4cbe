/*
 * Runs a single bound statement on a fresh connection, and gathers each group's commands into the
 * bridge's command table.
 */
#include "store/store_commands.h"

#include "store/command_parts.h"
#include "store/database.h"

namespace zelnar::store {

void run_once(std::string_view sql, std::initializer_list<std::optional<std::string>> texts) {
  auto conn = open();
  auto statement = conn.prepare(sql);
  int index = 1;
  // Texts are bound by position from ?1 in list order, so the list must match the statement's
  // placeholders.
  for (const auto& text : texts) statement.bind(index++, text);
  statement.run();
}

void register_store_commands(zelnar::CommandTable& table) {
  add_dashboard_commands(table);
  add_pos_inventory_commands(table);
  add_profile_photo_commands(table);
  add_receipt_commands(table);
  add_offline_auth_commands(table);
  add_cache_commands(table);
}

}  // namespace zelnar::store
