// The game's answer to the client's own request to close it; nothing is replied.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API PassiveCloseGameStrategy : public ActionStrategy {
public:
    PassiveCloseGameStrategy() = default;
    PassiveCloseGameStrategy(const PassiveCloseGameStrategy&) = default;
    PassiveCloseGameStrategy(PassiveCloseGameStrategy&&) = default;
    PassiveCloseGameStrategy& operator=(const PassiveCloseGameStrategy&) = default;
    PassiveCloseGameStrategy& operator=(PassiveCloseGameStrategy&&) = default;
    ~PassiveCloseGameStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();

private:
    int32_t m_gameCode = 0;
    std::string m_gameMsg;
};
