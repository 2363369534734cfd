/*
 * Adds the login parameters to the standard reply. SetCode and SetLoginParams must run before
 * GenerateJsonString, which uses whatever values are stored at that moment.
 */
#include "InitStrategy.h"

#include "StrategyJson.h"

#include <utility>

InitStrategy::~InitStrategy() = default;

bool InitStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) return false;
    return true;
}

std::string InitStrategy::GenerateJsonString() {
    Json::Value reply = StandardReply();
    // Code 0 or below carries the parameters; with 104, for example, the reply has no "data"
    // member at all.
    if (m_code <= 0) {
        Json::Value data(Json::objectValue);
        data["login_param"] = m_loginParams;
        reply["data"] = data;
    }
    return StrategyJson::Write(reply);
}

std::string InitStrategy::GetActionId() { return m_actionId; }

std::string InitStrategy::GetActionName() { return "init"; }

std::string InitStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["game_id"] = m_gameId;
    return StrategyJson::Write(data);
}

void InitStrategy::SetLoginParams(std::string loginParams) { m_loginParams = std::move(loginParams); }
