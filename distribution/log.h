#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo::distribution {

// The current UTC time as "YYYY-MM-DDThh:mm:ss.mmmZ" (24 characters).
std::wstring FormatUtcTimestamp();

// Appends "timestamp | event[ | details]\r\n" in UTF-8, creating the file and
// its folders when missing. Reports nothing: a log that cannot be written is
// skipped silently.
void AppendLogLine(const std::filesystem::path& logFile, std::wstring_view event,
                   std::wstring_view details);

}  // namespace velmo::distribution
