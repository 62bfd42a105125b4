/*
 * Writes timestamped event lines to a text log. FormatUtcTimestamp renders the system clock in
 * UTC. AppendLogLine joins that stamp with an event and optional details, converts the result to
 * UTF-8 and appends it to the file. Every failure along the way is swallowed.
 */
#include "distribution/log.h"

#include <windows.h>

#include <cwchar>
#include <fstream>
#include <system_error>

#include "distribution/text.h"

namespace velmo::distribution {

std::wstring FormatUtcTimestamp() {
    SYSTEMTIME time{};
    ::GetSystemTime(&time);
    // 40 slots hold the 24 characters plus the terminator with room to spare, and swprintf is
    // given the size, so it cannot write past the end.
    wchar_t buffer[40] = {};
    std::swprintf(buffer, std::size(buffer), L"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ",
                  static_cast<unsigned>(time.wYear), static_cast<unsigned>(time.wMonth),
                  static_cast<unsigned>(time.wDay), static_cast<unsigned>(time.wHour),
                  static_cast<unsigned>(time.wMinute), static_cast<unsigned>(time.wSecond),
                  static_cast<unsigned>(time.wMilliseconds));
    return buffer;
}

void AppendLogLine(const std::filesystem::path& logFile, std::wstring_view event,
                   std::wstring_view details) {
    std::error_code ignored;
    // The error is dropped: if the folder cannot be made, the open below fails and the line is
    // skipped.
    std::filesystem::create_directories(logFile.parent_path(), ignored);

    std::string line = WideToUtf8(FormatUtcTimestamp());
    line += " | ";
    line += WideToUtf8(event);
    if (!details.empty()) {
        line += " | ";
        line += WideToUtf8(details);
    }
    line += "\r\n";

    // Opened per line, so no handle is held between lines and several
    // threads or processes can append to one log.
    std::ofstream stream(logFile, std::ios::binary | std::ios::app);
    if (!stream) {
        return;
    }
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace velmo::distribution
