#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::test {

// The web servers that the `servers` CTest fixture runs on 127.0.0.1 for
// this build folder (scripts/test-servers).
struct TestServers {
    std::wstring http;                   // nginx: http://127.0.0.1:PORT
    std::wstring https;                  // nginx: https://localhost:PORT, test CA trusted in the prefix
    std::wstring untrusted;              // nginx: https://localhost:PORT, a certificate nobody trusts
    std::wstring fault;                  // fault-server.py: http://127.0.0.1:PORT
    std::filesystem::path servedFolder;  // what nginx serves
};

// Reads the addresses the fixture wrote. Adds a test failure and returns an
// empty optional when the servers are not running.
std::optional<TestServers> LoadTestServers();

// A folder of its own inside the served folder, removed with everything in it
// when the scope ends, so that tests running at once never share files.
class ServedFolder {
public:
    explicit ServedFolder(const TestServers& servers);
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;
    ~ServedFolder();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
    // `base` (one of the server addresses), this folder's name, then `relative`.
    std::wstring Url(std::wstring_view base, std::wstring_view relative) const;

private:
    std::wstring name_;
    std::filesystem::path path_;
};

}  // namespace velmo::test
