/*
 * Supplies the Windows helpers the tests share: temporary folders removed at scope end, file
 * writing, line splitting, a minimal executable header, and starting and running processes. The
 * waiting helpers poll at fixed intervals until a deadline. RemoveWhenReleased and
 * WaitUntilReleased then add a gtest failure, and WaitForFile returns false.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <system_error>
#include <thread>

#include "distribution/atomic_file.h"
#include "distribution/unique_handle.h"

namespace velmo::test {

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    static unsigned counter = 0;
    // The name joins process id, tick count and a counter, and the loop keeps trying new names
    // until create_directories makes a folder that did not exist before.
    for (;;) {
        path_ = std::filesystem::path(base) /
                (L"velmo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter));
        std::error_code code;
        if (std::filesystem::create_directories(path_, code)) {
            break;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Read-only files would stop remove_all on Windows.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    // This overload throws if the folders cannot be made. ASSERT_TRUE only returns from this
    // function, so the caller runs on after a failed write.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(stream.good()) << "cannot write " << path.string();
}

std::filesystem::path ProgramFolder() {
    std::wstring buffer(32768, L'\0');
    // 32768 wide characters covers the longest extended-length path. The call returns the count
    // copied, so resize drops the unused tail, and a failure (zero) gives an empty path.
    buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return std::filesystem::path(buffer).parent_path();
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    // Splits on LF and drops one CR before it, with no empty line after a final newline:
    // "a\r\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and empty text gives none.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string MinimalPortableExecutableHeader() {
    // Only "MZ", the PE header offset 64 stored at byte 60, and the signature "PE\0\0" at that
    // offset are set.
    std::string bytes(68, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[60] = 64;
    bytes[64] = 'P';
    bytes[65] = 'E';
    return bytes;
}

std::optional<StartedProcess> StartProcess(const std::filesystem::path& executable, std::wstring commandLine) {
    constexpr int kAttempts = 4;
    // Only ERROR_INTERNAL_ERROR is retried, four attempts in all, sleeping 200, 400 then 600 ms
    // between them. Any other error fails at once.
    for (int attempt = 1;; ++attempt) {
        STARTUPINFOW startupInfo{};
        startupInfo.cb = sizeof(startupInfo);
        PROCESS_INFORMATION information{};
        std::wstring line = commandLine;  // CreateProcessW may write into it
        if (::CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startupInfo, &information) != FALSE) {
            return StartedProcess{distribution::UniqueHandle(information.hProcess),
                                  distribution::UniqueHandle(information.hThread)};
        }
        const DWORD lastError = ::GetLastError();
        if (lastError != ERROR_INTERNAL_ERROR || attempt == kAttempts) {
            ADD_FAILURE() << "cannot start " << executable.string() << ": error " << lastError;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
}

ProcessResult RunProcess(const std::filesystem::path& executable, std::wstring commandLine,
                         std::chrono::milliseconds limit) {
    const auto started = StartProcess(executable, std::move(commandLine));
    if (!started) {
        return {};
    }
    const HANDLE process = started->process.get();
    ProcessResult result;
    // A timeout or failed wait ends the process with exit code 1 and waits up to 10 seconds before
    // the handles close. The result then stays unfinished.
    if (::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, 10000);
        ADD_FAILURE() << executable.string() << " did not end in time and was stopped";
        return result;
    }
    result.finished = true;
    ::GetExitCodeProcess(process, &result.exitCode);
    return result;
}

bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // An existing empty file counts as not yet written. The read precedes the deadline check, so a
    // zero limit still reads once.
    while (distribution::ReadFileText(path).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void RemoveWhenReleased(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code code;
        // remove reports no error for a file that does not exist, so a missing file ends the wait
        // at once.
        std::filesystem::remove(path, code);
        if (!code) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "cannot remove " << path.string() << ": " << code.message();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void WaitUntilReleased(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Opening for writing while sharing everything fails while another handle denies write
        // sharing, and also while the file is missing. The handle closes at the end of each pass.
        const distribution::UniqueFileHandle file(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << path.string() << " is still held";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace velmo::test
