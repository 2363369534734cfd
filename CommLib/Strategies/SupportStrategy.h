// The game asks the client to open customer support for a role.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API SupportStrategy : public ActionStrategy {
public:
    SupportStrategy() = default;
    SupportStrategy(const SupportStrategy&) = default;
    SupportStrategy(SupportStrategy&&) = default;
    SupportStrategy& operator=(const SupportStrategy&) = default;
    SupportStrategy& operator=(SupportStrategy&&) = default;
    ~SupportStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();

private:
    std::string m_roleId;
    std::string m_roleName;
    std::string m_language;
};
