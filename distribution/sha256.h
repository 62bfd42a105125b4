#pragma once

#include <filesystem>
#include <string>

namespace velmo::distribution {

// SHA-256 of the file's bytes as 64 upper-case hexadecimal characters, read
// through one 1 MiB buffer. Returns an empty string with `error` replaced
// when the provider, the hash or the file fails.
std::string ComputeFileSha256(const std::filesystem::path& path, std::wstring& error);

}  // namespace velmo::distribution
