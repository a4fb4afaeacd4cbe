#pragma once
// Serves the embedded pages under zelnar://shell.localhost/.
#include <webkit2/webkit2.h>

#include <string>

namespace zelnar {

// Registers the scheme on `context` and marks it secure. `deployment_script` answers
// "js/deployment.js" (the pages read their backend addresses from it).
void register_shell_scheme(WebKitWebContext* context, std::string deployment_script);

}  // namespace zelnar
