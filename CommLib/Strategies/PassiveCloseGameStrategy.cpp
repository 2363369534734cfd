/*
 * Parses an answer from the game instead of a request, then gives the main window's data the game
 * id set through SetGameId.
 */
#include "PassiveCloseGameStrategy.h"

#include "StrategyJson.h"

#include <utility>

PassiveCloseGameStrategy::~PassiveCloseGameStrategy() = default;

bool PassiveCloseGameStrategy::ParseJson(const Json::Value& message) {
    // An answer names its action under "return_action", so that key fills m_action here.
    if (!ParseCommon(message, "return_action")) return false;
    // Stored apart from m_code, so the game's result never overwrites the one set through SetCode.
    if (!StrategyJson::ReadInt(message, "code", m_gameCode)) return false;
    if (!StrategyJson::ReadText(message, "msg", m_gameMsg)) return false;
    return true;
}

std::string PassiveCloseGameStrategy::GenerateJsonString() {
    // Never sent: this message is itself the game's answer.
    return StrategyJson::Write(Json::Value());
}

std::string PassiveCloseGameStrategy::GetActionId() { return m_actionId; }

std::string PassiveCloseGameStrategy::GetActionName() { return "passive_close_game"; }

std::string PassiveCloseGameStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["game_id"] = m_gameId;
    return StrategyJson::Write(data);
}
