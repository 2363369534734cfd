// The game asks to be closed.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API CloseGameStrategy : public ActionStrategy {
public:
    CloseGameStrategy() = default;
    CloseGameStrategy(const CloseGameStrategy&) = default;
    CloseGameStrategy(CloseGameStrategy&&) = default;
    CloseGameStrategy& operator=(const CloseGameStrategy&) = default;
    CloseGameStrategy& operator=(CloseGameStrategy&&) = default;
    ~CloseGameStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();
};
