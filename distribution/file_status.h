#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmo::distribution {

enum class PathKind { Missing, RegularFile, Directory, Other };

// What stands at `path`, following links. A missing file, or a missing or
// non-folder step on the way, is `Missing`. Any other failure of the query
// (access denied, for instance) gives an empty optional with `error`
// replaced by the system's text.
std::optional<PathKind> QueryPathKind(const std::filesystem::path& path, std::wstring& error);

}  // namespace velmo::distribution
