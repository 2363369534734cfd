// The game asks the client to open an address in a window.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API OpenWindowStrategy : public ActionStrategy {
public:
    OpenWindowStrategy() = default;
    OpenWindowStrategy(const OpenWindowStrategy&) = default;
    OpenWindowStrategy(OpenWindowStrategy&&) = default;
    OpenWindowStrategy& operator=(const OpenWindowStrategy&) = default;
    OpenWindowStrategy& operator=(OpenWindowStrategy&&) = default;
    ~OpenWindowStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();

private:
    std::string m_url;
};
