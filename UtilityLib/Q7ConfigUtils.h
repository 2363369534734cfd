// The client-id file behind Q7Utils::GetClientId (internal to JOVCUtility).
//
// "SharedConf" in "<local application data>/JOVMiniClient": one JSON object
// with the member "ClientId". It is rewritten whole (compact, non-ASCII text
// as it is) through a temporary file renamed over it, so a reader in another
// process sees the old or the new object, never a part of one.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Q7Config {

class Q7ConfigUtils {
public:
    // The folder of the client-id file (UTF-8, created when missing); empty
    // when there is no such folder and none can be made.
    static std::string GetMiniClientDir();
    // That folder and "SharedConf"; empty without a folder.
    static std::string GetSharedConfPath();
    // That folder, "/Q7/AppConf" ("Q7" created when missing; without it the
    // file lies in the folder itself). Nothing uses it yet.
    static std::string GetAppConfPath();

    // {"ClientId": ""}
    static nlohmann::json DefaultConfigJson();
    // The parsed file, or DefaultConfigJson when it is missing or broken.
    static nlohmann::json ReadConfigJson();
    // Replaces the "SharedConf" file (`shared`) or the "AppConf" file with
    // `json`. False when it could not be written.
    static bool WriteCofnigJson(const nlohmann::json& json, bool shared);

    static constexpr const char* kFolderName = "JOVMiniClient";
    static constexpr const char* kSharedConfName = "SharedConf";
    static constexpr const char* kClientIdKey = "ClientId";
};

}  // namespace Q7Config
