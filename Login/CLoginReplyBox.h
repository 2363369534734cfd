// Hands each login request's reply to the window that asked for it.
//
// A request gets a ticket when it is made. When its reply comes (or its time
// runs out) the request deposits the reply under its ticket and posts the
// window its message with the ticket as wParam; the handler takes exactly
// that reply. So two requests out at once (a token check and a password
// login) never read each other's reply, and every reply is freed: by the
// handler that took it, when the post fails, or with the box once neither
// the window nor any request holds it (a window destroyed with the message
// still queued).
//
// Shared by the window and its requests (std::shared_ptr); thread-safe.
#pragma once

#include "CResponseParams.h"
#include "LoginExport.h"

#include "windows.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class LOGIN_API CLoginReplyBox {
public:
    // A new ticket (never 0).
    uint64_t Open();
    // Deposits `reply` (null: none, as for a time-out) under `ticket` and
    // posts `message` with wParam = ticket to `window`. False, and the reply
    // freed, when the post fails (the window is gone).
    bool Deliver(uint64_t ticket, HWND window, UINT message, std::unique_ptr<CResponseParams> reply);
    // The reply deposited under `ticket`, once; null when there is none.
    std::unique_ptr<CResponseParams> Take(uint64_t ticket);
    // Frees every reply not taken yet.
    void Clear();

private:
    std::mutex m_mutex;
    uint64_t m_next = 0;
    std::map<uint64_t, std::unique_ptr<CResponseParams>> m_replies;
};
