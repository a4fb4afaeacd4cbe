#pragma once
// The update archive: a gzip-compressed tar whose top level holds the new executable.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelnar::update {

inline constexpr const char* kExecutableName = "zelnar-pro";

// Returns the contents of the regular file `name` at the archive's top level ("name" or
// "./name"). Throws UpdateError when the archive cannot be read, the file is missing, or it is
// larger than max_bytes.
std::string read_executable_from_archive(std::string_view archive,
                                         const std::string& name = kExecutableName,
                                         std::size_t max_bytes = std::size_t{1} << 30);

}  // namespace zelnar::update
