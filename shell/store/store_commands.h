#pragma once
// The local store's bridge commands: dashboard snapshot, offline sale stock, profile photo,
// receipts, offline sign-in and the response and image caches. Every command runs inline,
// reads all its arguments before any work (a refused call writes nothing) and opens its own
// connection for one statement or one transaction.
#include "core/command_table.h"

namespace zelnar::store {

void register_store_commands(zelnar::CommandTable& table);

}  // namespace zelnar::store
