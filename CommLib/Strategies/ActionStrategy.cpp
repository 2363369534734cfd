/*
 * Keeps the state that the concrete actions build on: ParseCommon stores the shared members of a
 * message, and StandardReply builds a reply object from the code and text last set.
 */
#include "ActionStrategy.h"

#include "StrategyJson.h"

#include <utility>

ActionStrategy::~ActionStrategy() = default;

void ActionStrategy::SetCode(int code) { m_code = code; }
void ActionStrategy::SetMessage(std::string message) { m_message = std::move(message); }
void ActionStrategy::SetGameId(int gameId) { m_gameId = gameId; }
int ActionStrategy::GetGameId() { return m_gameId; }
std::string ActionStrategy::GetActionId() { return std::string(); }
std::string ActionStrategy::GetActionName() { return std::string(); }

// Stops at the first failure: a bad "version" leaves m_action new but m_actionId still from the
// previous message.
bool ActionStrategy::ParseCommon(const Json::Value& message, const char* actionKey) {
    return StrategyJson::ReadText(message, actionKey, m_action) &&
           StrategyJson::ReadInt(message, "version", m_version) &&
           StrategyJson::ReadText(message, "action_id", m_actionId);
}

// GetActionName is virtual, so a concrete class's own name lands in "return_action".
Json::Value ActionStrategy::StandardReply() {
    Json::Value reply(Json::objectValue);
    reply["return_action"] = GetActionName();
    reply["code"] = m_code;
    reply["msg"] = m_message;
    return reply;
}
