/*
 * Runs one signed form POST per object on its own thread and turns the outcome into a single
 * message for the owner window. The constructor fixes the address; Run collects the parameters,
 * signs them, sends them and reads the body; Accept then lets a subclass refuse or adjust the
 * parsed reply. Run and TimeoutExit both end in Answer, where an atomic flag lets the first one
 * through to the reply box.
 */
#include "CLoginRequests.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "LanguageManager.h"
#include "Q7Utils.h"

#include <exception>
#include <string>
#include <utility>

CLoginRequest::CLoginRequest(CFacadeBase* registry, const wchar_t* path, const wchar_t* tag, HWND owner,
                             std::shared_ptr<CLoginReplyBox> box, uint64_t ticket, UINT replyMessage)
    : m_pRegistry(registry),
      m_strUrl(CSettings::GetW(L"WebSiteBase")),
      m_tag(tag),
      m_hOwner(owner),
      m_box(std::move(box)),
      m_ticket(ticket),
      m_replyMessage(replyMessage) {
    // The site's root ends with "/"; the paths start with one.
    while (!m_strUrl.empty() && m_strUrl.back() == L'/') m_strUrl.pop_back();
    // A base ending in "site//" has been cut to "site", so adding "/client/login.action" gives
    // "site/client/login.action" with one slash at the join.
    m_strUrl += path;
}

bool CLoginRequest::Accept(CResponseParams&) { return true; }

void CLoginRequest::Answer(std::unique_ptr<CResponseParams> reply, UINT message) {
    // The exchange returns the old value, so when a reply and the time-out come together just one
    // of them sees false and goes on.
    if (m_answered.exchange(true) || !m_box) return;
    m_box->Deliver(m_ticket, m_hOwner, message, std::move(reply));
}

void CLoginRequest::TimeoutExit() {
    LOG_WARN(CLogger::getOutPutMsg(L"{}: no answer in time"), L"Q7Games", m_tag);
    Answer(nullptr, LoginMessages::kRequestTimedOut);
}

void CLoginRequest::Run() {
    try {
        // Ordered by name: signed and sent in this order.
        std::map<std::wstring, std::wstring> params;
        AddParams(params);
        params[L"clientId"] = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GetClientId());
        params[L"clientType"] = L"pcClient";
        // The right side of an assignment is evaluated first, so the signature is made from the
        // map before it holds a "sign" entry.
        params[L"sign"] = CCharacterConversion::GetUnicodeFromeUtf8(Q7Config::Q7Utils::GenerateSignatureW(params));
        for (const auto& [name, value] : params) m_HttpClient.AddParam(name.c_str(), value.c_str());

        m_HttpClient.BeginPost(m_strUrl.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
        while ((m_pHttpResponse = m_HttpClient.Proceed(1024)) == nullptr) {
        }

        // The whole reply, up to the cap: a cut reply would be misread.
        std::string text;
        bool tooLong = false;
        BYTE buffer[16 * 1024];
        for (;;) {
            DWORD got = m_pHttpResponse->ReadContent(buffer, sizeof(buffer));
            if (got == 0) break;
            // Checked before appending, so the text never passes the cap: 64 full buffers of 16384
            // bytes make exactly 1048576 and are kept, and one more byte sets tooLong.
            if (text.size() + got > kMaxReplyBytes) {
                tooLong = true;
                break;
            }
            text.append(reinterpret_cast<const char*>(buffer), got);
        }
        delete m_pHttpResponse;
        // Nulled because the delete at the end of Run is reached on this path too.
        m_pHttpResponse = nullptr;

        if (text.empty()) {
            LOG_WARN(CLogger::getOutPutMsg(L"{}: empty reply"), L"Q7Games", m_tag);
            Answer(nullptr, LoginMessages::kRequestTimedOut);
            return;
        }
        if (tooLong) LOG_WARN(CLogger::getOutPutMsg(L"{}: reply over the size limit"), L"Q7Games", m_tag);
        // A zero byte inside would end the text early: the reply then fails to parse.
        auto reply = tooLong ? std::make_unique<CResponseParams>() : std::make_unique<CResponseParams>(text.c_str());
        if (Accept(*reply)) {
            Answer(std::move(reply), m_replyMessage);
        } else {
            Answer(nullptr, LoginMessages::kRequestTimedOut);
        }
    } catch (const Ryeol::httpclientexception& e) {
        if (CLogHelper* log = FacadeOf<CLogHelper>(m_pRegistry)) log->Error(m_tag, L"%s", e.what());
        LOG_WARN(CLogger::getOutPutMsg(L"{}: {}"), L"Q7Games", m_tag, CCharacterConversion::GetUnicodeFromeUtf8(e.what()));
        Answer(nullptr, LoginMessages::kRequestTimedOut);
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg(L"{}: {}"), L"Q7Games", m_tag, CCharacterConversion::GetUnicodeFromeUtf8(e.what()));
        Answer(nullptr, LoginMessages::kRequestTimedOut);
    }
    // After an exception the response may still be held; after a normal run the pointer is null
    // and the delete does nothing.
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}

// Hands the login path to the protected constructor, through which CUserRegThread supplies its own
// path while sharing the parameters and the reply message.
CUserLoginThread::CUserLoginThread(CFacadeBase* registry, const std::wstring& account, const std::wstring& password,
                                   HWND owner, std::shared_ptr<CLoginReplyBox> box, uint64_t ticket)
    : CUserLoginThread(registry, L"/client/login.action", L"CUserLoginThread::Run()", account, password, owner,
                       std::move(box), ticket) {}

CUserLoginThread::CUserLoginThread(CFacadeBase* registry, const wchar_t* path, const wchar_t* tag,
                                   const std::wstring& account, const std::wstring& password, HWND owner,
                                   std::shared_ptr<CLoginReplyBox> box, uint64_t ticket)
    : CLoginRequest(registry, path, tag, owner, std::move(box), ticket, LoginMessages::kLoginReply),
      m_strAccount(account),
      m_strPassword(password) {}

void CUserLoginThread::AddParams(std::map<std::wstring, std::wstring>& params) {
    params[L"account"] = m_strAccount;
    params[L"password"] = m_strPassword;
    params[L"request_locale"] =
        CCharacterConversion::GetUnicodeFromeUtf8(LanguageManager::GetInstance().GetCurrentLanguageJOVCode());
}

CUserRegThread::CUserRegThread(CFacadeBase* registry, const std::wstring& account, const std::wstring& password,
                               HWND owner, std::shared_ptr<CLoginReplyBox> box, uint64_t ticket)
    : CUserLoginThread(registry, L"/client/register.action", L"CUserRegThread::Run()", account, password, owner,
                       std::move(box), ticket) {}

CLoginByTokenThread::CLoginByTokenThread(CFacadeBase* registry, const std::wstring& token, HWND owner,
                                         std::shared_ptr<CLoginReplyBox> box, uint64_t ticket, UINT replyMessage)
    : CLoginRequest(registry, L"/client/verifyToken.action", L"CLoginByTokenThread::Run()", owner, std::move(box),
                    ticket, replyMessage),
      m_strToken(token) {}

void CLoginByTokenThread::AddParams(std::map<std::wstring, std::wstring>& params) { params[L"token"] = m_strToken; }

bool CLoginByTokenThread::Accept(CResponseParams& reply) {
    // False makes Run answer with kRequestTimedOut, so the window treats a refused token like no
    // answer.
    if (!reply.success) return false;
    // The window stores the token again: the data always carries it.
    reply.SetDataValue(std::wstring(L"token"), m_strToken);
    return true;
}
