/*
 * Handles an action with no members of its own: the standard reply goes back unchanged, and the
 * main window's data holds just the game id, which comes from SetGameId and not from the message.
 */
#include "CloseGameStrategy.h"

#include "StrategyJson.h"

#include <utility>

CloseGameStrategy::~CloseGameStrategy() = default;

bool CloseGameStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    return true;
}

std::string CloseGameStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string CloseGameStrategy::GetActionId() { return m_actionId; }

std::string CloseGameStrategy::GetActionName() { return "close_game"; }

std::string CloseGameStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["game_id"] = m_gameId;
    return StrategyJson::Write(data);
}
