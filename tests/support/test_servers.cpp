/*
 * Reads the server addresses that the test fixture records as key=value lines, and gives each test
 * its own folder inside the folder nginx serves. A ServedFolder is built from what LoadTestServers
 * returns, and its name ties the disk path to the URLs, so a file written under path() is fetched
 * at Url(base, same relative path).
 */
#include "tests/support/test_servers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <system_error>

#include "distribution/atomic_file.h"
#include "distribution/text.h"
#include "tests/support/test_support.h"

namespace velmo::test {

std::optional<TestServers> LoadTestServers() {
    // Written by the fixture into the build folder; the path comes from the build.
    const std::filesystem::path file = distribution::Utf8ToWide(VELMO_TEST_SERVERS_FILE);
    TestServers servers;
    for (const std::string& line : SplitLines(distribution::ReadFileText(file))) {
        // Each line splits at its first '=', so a value may itself hold '='. Lines without one and
        // unknown keys are skipped, and a repeated key keeps its last value.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::wstring value = distribution::Utf8ToWide(line.substr(equals + 1));
        if (key == "http") {
            servers.http = value;
        } else if (key == "https") {
            servers.https = value;
        } else if (key == "untrusted") {
            servers.untrusted = value;
        } else if (key == "fault") {
            servers.fault = value;
        } else if (key == "folder") {
            servers.servedFolder = value;
        }
    }
    if (servers.http.empty() || servers.https.empty() || servers.untrusted.empty() || servers.fault.empty() || servers.servedFolder.empty()) {
        ADD_FAILURE() << "the test servers are not running: no addresses in " << file.string()
                      << " (run the tests through CTest, which starts them)";
        return std::nullopt;
    }
    return servers;
}

ServedFolder::ServedFolder(const TestServers& servers) {
    static unsigned counter = 0;
    for (;;) {
        name_ = L"t-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
                std::to_wstring(++counter);
        path_ = servers.servedFolder / name_;
        std::error_code code;
        // create_directories returns false without an error when the folder already exists, so the
        // loop tries the next counter. A real error is reported once and leaves path_ naming a
        // folder that was not made.
        if (std::filesystem::create_directories(path_, code)) {
            break;
        }
        if (code) {
            ADD_FAILURE() << "cannot create " << path_.string() << ": " << code.message();
            break;
        }
    }
}

ServedFolder::~ServedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::wstring ServedFolder::Url(std::wstring_view base, std::wstring_view relative) const {
    std::wstring url(base);
    url += L'/';
    url += name_;
    url += L'/';
    url += relative;
    return url;
}

}  // namespace velmo::test
