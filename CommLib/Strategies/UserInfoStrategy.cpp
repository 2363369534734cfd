/*
 * Handles a request with no fields of its own: the common parse is enough, and the reply is the
 * standard one.
 */
#include "UserInfoStrategy.h"

#include "StrategyJson.h"

#include <utility>

UserInfoStrategy::~UserInfoStrategy() = default;

bool UserInfoStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    return true;
}

std::string UserInfoStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string UserInfoStrategy::GetActionId() { return m_actionId; }

std::string UserInfoStrategy::GetActionName() { return "user_info"; }

// The action id goes along so that the window can address its later answer to this game.
std::string UserInfoStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["action_id"] = m_actionId;
    data["game_id"] = m_gameId;
    return StrategyJson::Write(data);
}
