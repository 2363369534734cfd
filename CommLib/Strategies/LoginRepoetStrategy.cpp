/*
 * Takes a login status from the game's message and hands it, with the game id set through
 * SetGameId, to the main window's data.
 */
#include "LoginRepoetStrategy.h"

#include "StrategyJson.h"

#include <utility>

LoginRepoetStrategy::~LoginRepoetStrategy() = default;

bool LoginRepoetStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    // Missing or null reads as 0, true as 1 and 1.9 as 1; the text "1" fails the message.
    if (!StrategyJson::ReadInt(message, "login_status", m_loginStatus)) return false;
    return true;
}

std::string LoginRepoetStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string LoginRepoetStrategy::GetActionId() { return m_actionId; }

std::string LoginRepoetStrategy::GetActionName() { return "login_report"; }

std::string LoginRepoetStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["game_id"] = m_gameId;
    data["login_status"] = m_loginStatus;
    return StrategyJson::Write(data);
}
