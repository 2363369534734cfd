// The game asks for the user's information; the main window answers later through the bridge.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API UserInfoStrategy : public ActionStrategy {
public:
    UserInfoStrategy() = default;
    UserInfoStrategy(const UserInfoStrategy&) = default;
    UserInfoStrategy(UserInfoStrategy&&) = default;
    UserInfoStrategy& operator=(const UserInfoStrategy&) = default;
    UserInfoStrategy& operator=(UserInfoStrategy&&) = default;
    ~UserInfoStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();
};
