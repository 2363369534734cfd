/*
 * Turns a support request into data for the main window: ParseJson fills the fields,
 * GetMessageData writes them out again, and GenerateJsonString gives the standard reply.
 */
#include "SupportStrategy.h"

#include "StrategyJson.h"

#include <utility>

SupportStrategy::~SupportStrategy() = default;

// Stops at the first failed read, so after false the members may mix new and old values.
bool SupportStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    if (!StrategyJson::ReadText(message, "role_id", m_roleId)) return false;
    if (!StrategyJson::ReadText(message, "role_name", m_roleName)) return false;
    if (!StrategyJson::ReadText(message, "language", m_language)) return false;
    return true;
}

std::string SupportStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string SupportStrategy::GetActionId() { return m_actionId; }

std::string SupportStrategy::GetActionName() { return "support"; }

std::string SupportStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["game_id"] = m_gameId;
    data["language"] = m_language;
    data["role_id"] = m_roleId;
    data["role_name"] = m_roleName;
    return StrategyJson::Write(data);
}
