#pragma once
// How the web engine draws is chosen through the environment, before GTK or any web process
// starts (prepare_web_rendering in platform/window.h). Those variables are meant for this
// program's own processes only.
#include <string>
#include <vector>

namespace zelnar::platform {

// The variables prepare_web_rendering set itself; one the user had already set is not listed.
const std::vector<std::string>& rendering_variables_set_here();

}  // namespace zelnar::platform
