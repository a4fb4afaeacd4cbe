#include "command_registry.h"

#include "lan/lan_commands.h"
#include "store/store_commands.h"

namespace zelnar {

CommandTable build_command_table() {
  CommandTable table;
  // Each component registers its own commands here, one line each.
  store::register_store_commands(table);
  register_lan_commands(table);
  return table;
}

}  // namespace zelnar
