#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo::distribution {

// Every byte of the file, unchanged. Returns an empty string when the file
// cannot be opened (a missing file and an empty file look the same).
std::string ReadFileText(const std::filesystem::path& path);

// Writes `content` under the target name plus ".tmp", flushes it and moves it
// over `target`, so a reader sees the old or the new content, never a mix.
// Creates missing parent folders. Returns false with `error` replaced on
// failure; a temporary file that could not be renamed is left behind.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, std::wstring& error);

// Makes the bytes written to `path` durable: opens it for writing and
// flushes it to the disk. A file that is moved into place under a name that
// others rely on must be flushed first, or a power loss can leave that name
// on a file whose content never arrived. Nobody else may be writing the file
// meanwhile. Returns false with `error` replaced by the system's text when
// the file cannot be opened or flushed.
bool FlushFileToDisk(const std::filesystem::path& path, std::wstring& error);

// Renames `source` (a file or a folder) to `target` with write-through,
// failing when `target` exists, so nothing in the way is ever replaced.
// Returns false with GetLastError() telling why.
bool RenameWithoutReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves `source` over `target` with replace-existing and write-through.
// Returns false with `error` replaced on failure; `source` stays as it was.
bool ReplaceFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                           std::wstring& error);

}  // namespace velmo::distribution
