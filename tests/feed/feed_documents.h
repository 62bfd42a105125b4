#pragma once

#include <string>

namespace velmo::test {

// A valid update manifest document for game 0.0.03.4 revision 7 (or
// `gameVersion`), whose "notes" say where it came from and whose package
// SHA-256 is 64 times `hashDigit`. Documents that differ only in version and
// digit have the same length and layout.
inline std::string ManifestJson(const std::string& signatureMode, const std::string& notes,
                                const std::string& platform = "windows-x64",
                                const std::string& gameVersion = "0.0.03.4", char hashDigit = 'c') {
    // One line per key, as the document reads.
    // clang-format off
    return "{\n"
           "  \"schemaVersion\": 1,\n"
           "  \"channel\": \"test\",\n"
           "  \"gameVersion\": \"" + gameVersion + "\",\n"
           "  \"packageRevision\": 7,\n"
           "  \"platform\": \"" + platform + "\",\n"
           "  \"minimumLauncherVersion\": \"1.0.0\",\n"
           "  \"packageUrl\": \"packages/game.zip\",\n"
           "  \"packageSize\": 1000,\n"
           "  \"sha256\": \"" + std::string(64, hashDigit) + "\",\n"
           "  \"notes\": \"" + notes + "\",\n"
           "  \"signatureMode\": \"" + signatureMode + "\"\n"
           "}\n";
    // clang-format on
}

}  // namespace velmo::test
