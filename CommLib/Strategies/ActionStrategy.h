// One action of the game bridge: which keys a game's message of that action
// carries (ParseJson), the data handed to the main window with the action
// (the concrete class's GetMessageData) and the reply that goes back to the
// game (GenerateJsonString). A session owns one object of every class and
// uses them on the bridge's I/O thread only.
#pragma once

#include "../CommExport.h"

#include <jsoncpp/json/json.h>

#include <cstdint>
#include <string>

class COMM_API ActionStrategy {
public:
    ActionStrategy() = default;
    ActionStrategy(const ActionStrategy&) = default;
    ActionStrategy(ActionStrategy&&) = default;
    ActionStrategy& operator=(const ActionStrategy&) = default;
    ActionStrategy& operator=(ActionStrategy&&) = default;
    virtual ~ActionStrategy();

    // Reads the game's message; false when a key has the wrong JSON type or a
    // number is out of the 32-bit range (members read so far keep their new
    // values). Missing keys read as empty text or 0.
    virtual bool ParseJson(const Json::Value& message) = 0;
    // The reply to the game, compact JSON with a final line feed.
    virtual std::string GenerateJsonString() = 0;
    virtual void SetCode(int code);
    virtual void SetMessage(std::string message);
    virtual void SetGameId(int gameId);
    virtual int GetGameId();
    // The "action_id" of the last parsed message.
    virtual std::string GetActionId();
    virtual std::string GetActionName();

protected:
    // The members every action starts with: "action" (or "return_action"),
    // "version" and "action_id".
    bool ParseCommon(const Json::Value& message, const char* actionKey);
    // {"code","msg","return_action"} of this strategy.
    Json::Value StandardReply();

    std::string m_message;
    int32_t m_code = 0;
    int32_t m_gameId = 0;
    std::string m_action;
    int32_t m_version = 0;
    std::string m_actionId;
};
