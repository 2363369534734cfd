// The game reports the outcome of its own login.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API LoginRepoetStrategy : public ActionStrategy {
public:
    LoginRepoetStrategy() = default;
    LoginRepoetStrategy(const LoginRepoetStrategy&) = default;
    LoginRepoetStrategy(LoginRepoetStrategy&&) = default;
    LoginRepoetStrategy& operator=(const LoginRepoetStrategy&) = default;
    LoginRepoetStrategy& operator=(LoginRepoetStrategy&&) = default;
    ~LoginRepoetStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();

private:
    int32_t m_loginStatus = 0;
};
