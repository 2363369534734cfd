// The game asks the client to open a payment for a role.
#pragma once

#include "ActionStrategy.h"

#include <cstdint>
#include <string>

class COMM_API PayStrategy : public ActionStrategy {
public:
    PayStrategy() = default;
    PayStrategy(const PayStrategy&) = default;
    PayStrategy(PayStrategy&&) = default;
    PayStrategy& operator=(const PayStrategy&) = default;
    PayStrategy& operator=(PayStrategy&&) = default;
    ~PayStrategy() override;

    bool ParseJson(const Json::Value& message) override;
    std::string GenerateJsonString() override;
    std::string GetActionId() override;
    std::string GetActionName() override;
    // The data handed to the main window with the action.
    std::string GetMessageData();

private:
    int32_t m_isSub = 0;
    std::string m_roleId;
    std::string m_role;
    std::string m_goodsId;
    std::string m_extraInfo;
};
