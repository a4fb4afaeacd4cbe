#pragma once
// Where the shell serves its pages. Only documents of this origin may reach the command table.
namespace zelnar {

inline constexpr const char* kShellScheme = "zelnar";
inline constexpr const char* kShellHost = "shell.localhost";
inline constexpr const char* kShellOrigin = "zelnar://shell.localhost";
inline constexpr const char* kStartUri = "zelnar://shell.localhost/index.html";

}  // namespace zelnar
