// The game's first message on a connection: it names the action id the client gave it; the reply carries the game's login parameters.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API InitStrategy : public ActionStrategy {
public:
    InitStrategy() = default;
    InitStrategy(const InitStrategy&) = default;
    InitStrategy(InitStrategy&&) = default;
    InitStrategy& operator=(const InitStrategy&) = default;
    InitStrategy& operator=(InitStrategy&&) = default;
    ~InitStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();
    // The login parameters of the game, set by the session before the reply.
    void SetLoginParams(std::string loginParams);

private:
    std::string m_loginParams;
};
