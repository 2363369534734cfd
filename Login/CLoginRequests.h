// The account site's login requests: the password login, the registration
// and the check of a stored login token. Each is a signed form POST on a
// thread of its own whose reply goes to its window through a
// CLoginReplyBox (see there):
//
//   uint64_t ticket = box->Open();
//   (new CUserLoginThread(registry, account, password, m_hWnd, box, ticket))->Start(true);
//
// Exactly one message reaches the window per request: its reply message, or
// kRequestTimedOut (wParam the ticket, no reply) when the request got no
// usable answer: no answer within the time-out (5 s; the transfer is then
// cancelled), a transport error, an empty body, or a token the site refused.
// A reply is read whole up to kMaxReplyBytes; a longer one is an
// unsuccessful reply without a message. Passwords and tokens are never
// logged.
#pragma once

#include "CHttpThreadBase.h"
#include "CLoginReplyBox.h"
#include "LoginMessages.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

class CFacadeBase;
class CResponseParams;

class LOGIN_API CLoginRequest : public CHttpThreadBase {
public:
    static constexpr size_t kMaxReplyBytes = 1024 * 1024;

protected:
    CLoginRequest(CFacadeBase* registry, const wchar_t* path, const wchar_t* tag, HWND owner,
                  std::shared_ptr<CLoginReplyBox> box, uint64_t ticket, UINT replyMessage);

    // The request's own parameters (the common ones are added by Run).
    virtual void AddParams(std::map<std::wstring, std::wstring>& params) = 0;
    // Whether the parsed reply goes to the window (it may adjust it).
    virtual bool Accept(CResponseParams& reply);

    CFacadeBase* m_pRegistry;

private:
    void Run() override;
    void TimeoutExit() override;
    // The first answer of the request wins; later ones are dropped.
    void Answer(std::unique_ptr<CResponseParams> reply, UINT message);

    std::wstring m_strUrl;
    const wchar_t* m_tag;
    HWND m_hOwner;
    std::shared_ptr<CLoginReplyBox> m_box;
    uint64_t m_ticket;
    UINT m_replyMessage;
    std::atomic<bool> m_answered{false};
};

// "/client/login.action": "account", "clientId", "clientType", "password",
// "request_locale", "sign"; every reply goes to the window with kLoginReply.
class LOGIN_API CUserLoginThread : public CLoginRequest {
public:
    CUserLoginThread(CFacadeBase* registry, const std::wstring& account, const std::wstring& password, HWND owner,
                     std::shared_ptr<CLoginReplyBox> box, uint64_t ticket);

protected:
    CUserLoginThread(CFacadeBase* registry, const wchar_t* path, const wchar_t* tag, const std::wstring& account,
                     const std::wstring& password, HWND owner, std::shared_ptr<CLoginReplyBox> box, uint64_t ticket);

private:
    void AddParams(std::map<std::wstring, std::wstring>& params) override;

    std::wstring m_strAccount;
    std::wstring m_strPassword;
};

// "/client/register.action": the same parameters and reply as the login.
class LOGIN_API CUserRegThread : public CUserLoginThread {
public:
    CUserRegThread(CFacadeBase* registry, const std::wstring& account, const std::wstring& password, HWND owner,
                   std::shared_ptr<CLoginReplyBox> box, uint64_t ticket);
};

// "/client/verifyToken.action": "clientId", "clientType", "sign", "token".
// Only an accepted token's reply goes to the window (with `replyMessage`,
// kTokenLoginReply unless given), its data's "token" set to the token sent.
class LOGIN_API CLoginByTokenThread : public CLoginRequest {
public:
    CLoginByTokenThread(CFacadeBase* registry, const std::wstring& token, HWND owner,
                        std::shared_ptr<CLoginReplyBox> box, uint64_t ticket,
                        UINT replyMessage = LoginMessages::kTokenLoginReply);

private:
    void AddParams(std::map<std::wstring, std::wstring>& params) override;
    bool Accept(CResponseParams& reply) override;

    std::wstring m_strToken;
};
