/*
 * Registers the LAN commands; a started host's database path comes from the store.
 */
#include "lan/lan_commands.h"
#include "store/database.h"

namespace zelnar {

void register_lan_commands(CommandTable& table) {
  lan::LanCommandOptions options;
  options.db_path = [] { return store::db_path(); };
  lan::register_lan_commands(table, std::move(options));
}

}  // namespace zelnar
