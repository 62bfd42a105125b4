/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into system message text.
 * Each conversion calls the Windows API twice, first to measure the output and then to fill a
 * string of exactly that size. Refused input gives an empty string, so callers cannot tell it from
 * empty input.
 */
#include "distribution/text.h"

#include <windows.h>

#include <climits>

namespace velmo::distribution {

std::wstring Utf8ToWide(std::string_view utf8) {
    // The Windows conversion calls take int lengths, so longer input would not survive the cast
    // and is refused instead.
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int inputLength = static_cast<int>(utf8.size());
    // An explicit length (not -1) means no terminator is counted, and MB_ERR_INVALID_CHARS makes
    // bad sequences fail instead of becoming U+FFFD.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             inputLength, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inputLength,
                              wide.data(), length) != length) {
        return {};
    }
    return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int inputLength = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                             inputLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), inputLength,
                              utf8.data(), length, nullptr, nullptr) != length) {
        return {};
    }
    return utf8;
}

std::wstring FormatWindowsError(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // into `buffer`, hence the cast of &buffer and the LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    } else {
        text = L"Windows error " + std::to_wstring(code);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // System texts end in "\r\n", which would break a message such as "Cannot create Launcher
    // shortcut: <text>".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) {
        text.pop_back();
    }
    return text;
}

}  // namespace velmo::distribution
