#pragma once

#include <string>

namespace velmo::test {

// A valid update manifest document for game 0.0.03.4 revision 7, whose
// "notes" say where it came from.
inline std::string ManifestJson(const std::string& signatureMode, const std::string& notes,
                                const std::string& platform = "windows-x64") {
    return "{\n"
           "  \"schemaVersion\": 1,\n"
           "  \"channel\": \"test\",\n"
           "  \"gameVersion\": \"0.0.03.4\",\n"
           "  \"packageRevision\": 7,\n"
           "  \"platform\": \"" + platform + "\",\n"
           "  \"minimumLauncherVersion\": \"1.0.0\",\n"
           "  \"packageUrl\": \"packages/game.zip\",\n"
           "  \"packageSize\": 1000,\n"
           "  \"sha256\": \"" + std::string(64, 'c') + "\",\n"
           "  \"notes\": \"" + notes + "\",\n"
           "  \"signatureMode\": \"" + signatureMode + "\"\n"
           "}\n";
}

}  // namespace velmo::test
