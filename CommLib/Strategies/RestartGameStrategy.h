// The game asks to be restarted.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API RestartGameStrategy : public ActionStrategy {
public:
    RestartGameStrategy() = default;
    RestartGameStrategy(const RestartGameStrategy&) = default;
    RestartGameStrategy(RestartGameStrategy&&) = default;
    RestartGameStrategy& operator=(const RestartGameStrategy&) = default;
    RestartGameStrategy& operator=(RestartGameStrategy&&) = default;
    ~RestartGameStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();
};
