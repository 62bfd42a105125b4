#pragma once

// What the stand-in programs (the test game, the fake launcher) write down
// about how they were started, so that tests can read it back.

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "distribution/atomic_file.h"
#include "distribution/text.h"

namespace velmo::test {

// The folder that holds this program's executable.
inline std::wstring ThisProgramFolder() {
    std::wstring executable(32768, L'\0');
    executable.resize(
        ::GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size())));
    return executable.substr(0, executable.find_last_of(L'\\'));
}

// Writes `firstLine`, then each argument that CommandLineToArgvW gives this
// program (without the program itself), one to a line in UTF-8, to `file`.
// Written atomically so a test that sees the file sees all of it.
inline void WriteRunRecord(const std::wstring& file, const std::wstring& firstLine) {
    std::string record = distribution::WideToUtf8(firstLine) + "\n";
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int index = 1; argv != nullptr && index < count; ++index) {
        record += distribution::WideToUtf8(argv[index]) + "\n";
    }
    if (argv != nullptr) {
        ::LocalFree(argv);
    }
    std::wstring error;
    distribution::WriteFileAtomically(file, record, error);
}

}  // namespace velmo::test
