/*
 * Reads a payment request member by member and repacks it, with the game id and two fixed values,
 * as the main window's data. The game gets the standard reply.
 */
#include "PayStrategy.h"

#include "StrategyJson.h"

#include <iostream>
#include <utility>

PayStrategy::~PayStrategy() = default;

// A rejected payment message is also reported on standard output.
bool PayStrategy::ParseJson(const Json::Value& message) {
    if (!ParseCommon(message, "action")) {
        std::cout << "action, version or action_id: wrong JSON type" << std::endl;
        return false;
    }
    // The checks stop at the first failure, so later members keep the values of the previous
    // message. With "is_sub" true and "role_id" 7, m_isSub becomes 1, then the number fails as
    // text and m_roleId stays unset by this message.
    if (!StrategyJson::ReadInt(message, "is_sub", m_isSub)) {
        std::cout << "is_sub: wrong JSON type" << std::endl;
        return false;
    }
    if (!StrategyJson::ReadText(message, "role_id", m_roleId)) {
        std::cout << "role_id: wrong JSON type" << std::endl;
        return false;
    }
    if (!StrategyJson::ReadText(message, "role", m_role)) {
        std::cout << "role: wrong JSON type" << std::endl;
        return false;
    }
    if (!StrategyJson::ReadText(message, "goods_id", m_goodsId)) {
        std::cout << "goods_id: wrong JSON type" << std::endl;
        return false;
    }
    if (!StrategyJson::ReadText(message, "extraInfo", m_extraInfo)) {
        std::cout << "extraInfo: wrong JSON type" << std::endl;
        return false;
    }
    return true;
}

std::string PayStrategy::GenerateJsonString() {
    return StrategyJson::Write(StandardReply());
}

std::string PayStrategy::GetActionId() { return m_actionId; }

std::string PayStrategy::GetActionName() { return "pay"; }

std::string PayStrategy::GetMessageData() {
    Json::Value data(Json::objectValue);
    data["extraInfo"] = m_extraInfo;
    data["game_id"] = m_gameId;
    data["goods_id"] = m_goodsId;
    data["is_sub"] = m_isSub;
    data["lang"] = "en";
    data["role"] = m_role;
    // The key changes on the way: the game sends "role_id", the window's data says "roleid".
    data["roleid"] = m_roleId;
    data["type"] = 2;
    return StrategyJson::Write(data);
}
