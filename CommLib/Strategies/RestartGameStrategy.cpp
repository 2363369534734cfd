/*
 * Handles a request that carries nothing beyond the common members: the main window's data names
 * the game by the id from SetGameId, and the reply is the standard one with "restart_game" as its
 * action.
 */
#include "RestartGameStrategy.h"

#include "StrategyJson.h"

#include <utility>

RestartGameStrategy::~RestartGameStrategy() = default;

bool RestartGameStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    return true;
}

std::string RestartGameStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string RestartGameStrategy::GetActionId() { return m_actionId; }

std::string RestartGameStrategy::GetActionName() { return "restart_game"; }

std::string RestartGameStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["game_id"] = m_gameId;
    return StrategyJson::Write(data);
}
