#include "distribution/download.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/feed.h"
#include "distribution/file_status.h"
#include "distribution/locations.h"
#include "distribution/text.h"
#include "distribution/unique_handle.h"
#include "distribution/winhttp_support.h"

namespace velmo::distribution {
namespace {

constexpr DWORD kWebChunkSize = 262144;
constexpr DWORD kLocalChunkSize = 1048576;
constexpr wchar_t kUserAgent[] = L"VELMORAN Launcher/1.0";
constexpr wchar_t kPhase[] = L"DOWNLOAD";

void Report(const ProgressCallback& progress, std::uint64_t done, std::uint64_t total) {
    if (progress) {
        progress(done, total, kPhase);
    }
}

// Size of an existing regular file, or 0 when there is none to resume from.
std::uint64_t ExistingFileSize(const std::filesystem::path& path) {
    std::wstring ignored;
    if (QueryPathKind(path, ignored) != PathKind::RegularFile) {
        return 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == FALSE) {
        return 0;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Opens the ".part" file for writing at its end (append) or emptied.
UniqueFileHandle OpenPartFile(const std::filesystem::path& path, bool append) {
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
    if (file.valid() && append) {
        LARGE_INTEGER zero{};
        if (::SetFilePointerEx(file.get(), zero, nullptr, FILE_END) == FALSE) {
            file.reset();
        }
    }
    return file;
}

bool WriteAll(HANDLE file, const char* bytes, DWORD count) {
    DWORD written = 0;
    return ::WriteFile(file, bytes, count, &written, nullptr) != FALSE && written == count;
}

// The Content-Length header as a number; empty when it is missing or is not
// a decimal number that fits (the announced length is then unknown).
std::optional<std::uint64_t> QueryContentLength(HINTERNET request) {
    wchar_t text[64] = {};
    DWORD size = sizeof(text);
    if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                              &size, WINHTTP_NO_HEADER_INDEX) == FALSE) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const wchar_t* digit = text;
    if (*digit == L'\0') {
        return std::nullopt;
    }
    for (; *digit != L'\0'; ++digit) {
        if (*digit < L'0' || *digit > L'9') {
            return std::nullopt;
        }
        const auto next = static_cast<std::uint64_t>(*digit - L'0');
        if (value > (UINT64_MAX - next) / 10) {
            return std::nullopt;
        }
        value = value * 10 + next;
    }
    return value;
}

bool DownloadFromWeb(std::wstring_view location, const std::filesystem::path& destination,
                     const std::filesystem::path& partFile, std::uint32_t timeoutMs,
                     const ProgressCallback& progress, std::wstring& error) {
    const std::optional<WebAddress> address = CrackWebAddress(location);
    if (!address) {
        error = L"Invalid update URL.";
        return false;
    }

    UniqueInternetHandle session(::WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.valid()) {
        error = L"Cannot initialize HTTPS client.";
        return false;
    }
    const int timeout = static_cast<int>(timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutMs);
    ::WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);

    UniqueInternetHandle connection(::WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
    if (!connection.valid()) {
        error = L"Cannot connect to update service.";
        return false;
    }
    // Certificate checks stay at the platform's defaults: no security flag is
    // relaxed here, whatever a test server or a proxy presents.
    const DWORD secure = address->scheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    UniqueInternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET", address->object.c_str(),
                                                      nullptr, WINHTTP_NO_REFERER,
                                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request.valid()) {
        error = L"Cannot create update request.";
        return false;
    }

    // The wait for the response headers is bounded by the same time-out:
    // Windows counts it against the receive time-out, Wine only against this
    // option, so without it a server that accepts and never answers would
    // hold the launcher's check until the server gives up.
    DWORD responseTimeout = static_cast<DWORD>(timeout);
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                       sizeof(responseTimeout));

    std::uint64_t offset = ExistingFileSize(partFile);
    if (offset > 0) {
        const std::wstring range = L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n";
        ::WinHttpAddRequestHeaders(request.get(), range.c_str(), static_cast<DWORD>(-1),
                                   WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }
    const bool rangeAsked = offset > 0;

    if (::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                             0) == FALSE ||
        ::WinHttpReceiveResponse(request.get(), nullptr) == FALSE) {
        const DWORD lastError = ::GetLastError();
        error = L"Update service unavailable: " + FormatWindowsError(lastError);
        return false;
    }
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                              WINHTTP_NO_HEADER_INDEX) == FALSE) {
        const DWORD lastError = ::GetLastError();
        error = L"Update service unavailable: " + FormatWindowsError(lastError);
        return false;
    }
    if (status == 200) {
        offset = 0;  // the server sends the whole file, whatever was asked
    } else if (status != 206) {
        if (status == 416 && rangeAsked) {
            // The ".part" file already reaches the end the server knows (a
            // move that failed, or a file that shrank on the server). Asking
            // again from its size would fail forever: start the next attempt
            // from the first byte.
            ::DeleteFileW(partFile.c_str());
        }
        error = L"Update server returned HTTP " + std::to_wstring(status);
        return false;
    }

    const std::optional<std::uint64_t> length = QueryContentLength(request.get());
    const std::uint64_t total = length.value_or(0) + offset;

    UniqueFileHandle file = OpenPartFile(partFile, offset > 0);
    if (!file.valid()) {
        error = L"Cannot create staging download.";
        return false;
    }

    // Reads gather into one chunk that is written and reported when full, at
    // the end, and before any failure is returned, so a failing read loses
    // nothing received before it. WinHttpReadData waits to fill what it is
    // asked for and drops it all when the connection fails meanwhile: ask
    // only for what WinHttpQueryDataAvailable says is there.
    auto buffer = std::make_unique<char[]>(kWebChunkSize);
    DWORD filled = 0;
    std::uint64_t done = offset;
    const auto writeChunk = [&]() {
        if (filled == 0) {
            return true;
        }
        if (!WriteAll(file.get(), buffer.get(), filled)) {
            return false;
        }
        done += filled;
        filled = 0;
        Report(progress, done, total);
        return true;
    };
    for (;;) {
        DWORD available = 0;
        DWORD received = 0;
        if (::WinHttpQueryDataAvailable(request.get(), &available) == FALSE ||
            (available > 0 &&
             ::WinHttpReadData(request.get(), buffer.get() + filled,
                               std::min<DWORD>(available, kWebChunkSize - filled), &received) == FALSE)) {
            // Keep what arrived before the failure: the next attempt resumes after it.
            if (!writeChunk()) {
                error = L"Failed writing staging package.";
                return false;
            }
            error = L"Update download interrupted.";
            return false;
        }
        if (received == 0) {
            break;  // the end of the answer
        }
        filled += received;
        if (filled == kWebChunkSize && !writeChunk()) {
            error = L"Failed writing staging package.";
            return false;
        }
    }
    if (!writeChunk()) {
        error = L"Failed writing staging package.";
        return false;
    }
    file.reset();

    // A connection closed early ends like a complete answer (always under
    // Wine, and with servers or proxies that close cleanly). Moving the short
    // file into place would report success and lose the bytes that resuming
    // keeps: fail and leave the ".part" file for the next attempt.
    if (length && done < total) {
        error = L"Update download interrupted.";
        return false;
    }
    return ReplaceFileAtomically(partFile, destination, error);
}

bool CopyLocalFile(std::wstring_view location, const std::filesystem::path& destination,
                   const std::filesystem::path& partFile, const ProgressCallback& progress,
                   std::wstring& error) {
    const std::filesystem::path source = FeedLocationToPath(location);
    UniqueFileHandle input(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input.valid()) {
        error = L"Cannot open source package: " + source.native();
        return false;
    }
    LARGE_INTEGER sourceSize{};
    if (::GetFileSizeEx(input.get(), &sourceSize) == FALSE) {
        error = L"Cannot read source package size.";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(sourceSize.QuadPart);

    // A local copy always starts afresh: an earlier ".part" file is discarded.
    UniqueFileHandle output = OpenPartFile(partFile, false);
    if (!output.valid()) {
        error = L"Cannot create staging download.";
        return false;
    }
    auto buffer = std::make_unique<char[]>(kLocalChunkSize);
    std::uint64_t copied = 0;
    for (;;) {
        DWORD count = 0;
        const bool readOk = ::ReadFile(input.get(), buffer.get(), kLocalChunkSize, &count, nullptr) != FALSE;
        if (count == 0) {
            break;
        }
        if (!WriteAll(output.get(), buffer.get(), count)) {
            error = L"Failed writing staging package.";
            return false;
        }
        copied += count;
        Report(progress, copied, size);
        if (!readOk || count < kLocalChunkSize) {
            break;  // the end of the source, or a read that failed part-way
        }
    }
    output.reset();
    if (copied != size) {
        // The source changed size during the copy, or a read failed part-way.
        error = L"Package download is incomplete.";
        return false;
    }
    return ReplaceFileAtomically(partFile, destination, error);
}

}  // namespace

bool DownloadFile(std::wstring_view location, const std::filesystem::path& destination,
                  std::uint32_t timeoutMs, const ProgressCallback& progress, std::wstring& error) {
    std::error_code ignored;  // a failure shows up when the ".part" file is opened
    std::filesystem::create_directories(destination.parent_path(), ignored);
    const std::filesystem::path partFile = destination.native() + L".part";
    if (IsWebLocation(location)) {
        return DownloadFromWeb(location, destination, partFile, timeoutMs, progress, error);
    }
    return CopyLocalFile(location, destination, partFile, progress, error);
}

}  // namespace velmo::distribution
