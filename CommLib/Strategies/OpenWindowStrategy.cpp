/*
 * Carries the "url" of the game's message into the main window's data; the game itself gets the
 * standard reply.
 */
#include "OpenWindowStrategy.h"

#include "StrategyJson.h"

#include <utility>

OpenWindowStrategy::~OpenWindowStrategy() = default;

bool OpenWindowStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    // A missing or null "url" is accepted and becomes empty text, while a number or an object
    // fails the message.
    if (!StrategyJson::ReadText(message, "url", m_url)) return false;
    return true;
}

std::string OpenWindowStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string OpenWindowStrategy::GetActionId() { return m_actionId; }

std::string OpenWindowStrategy::GetActionName() { return "open_window"; }

std::string OpenWindowStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["url"] = m_url;
    return StrategyJson::Write(data);
}
