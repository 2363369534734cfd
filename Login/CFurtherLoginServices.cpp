/*
 * Carries out three web requests on threads of their own: the check of a stored login, the login
 * record and the verification-code picture. In each, Run sends a GET, reads the reply up to a
 * fixed limit, frees the response and then tells the owner window by a message. The check and the
 * picture pass the window a pointer to a local string, so they use SendMessageW and wait; the
 * record stores its reply in CLoginFacade first and then posts. Replies and stored data are JSON
 * in UTF-8, turned to and from wide text by the helpers at the top. When the request throws, Run
 * logs it and sends the window nothing.
 */
#include "CFurtherLoginServices.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLoginFacade.h"
#include "CLogger.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "CZBase64.h"
#include "FileOps.h"
#include "LoginMessages.h"
#include "LoginUserId.h"

#include <jsoncpp/json/json.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

// The parser's error text is dropped; callers learn only whether the text parsed.
bool ParseJson(const std::string& text, Json::Value& root) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
}

// The empty indentation keeps the output on one line, which suits cookie values and JSON text
// stored inside another JSON string.
std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }
std::string U(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }

// The const reference selects the lookup that yields null for a missing member instead of adding
// it. A missing member and one of another type both come back empty: {"uid":5} gives "" for "uid".
// The value must be an object or null, because jsoncpp refuses a lookup by name on other types.
std::string StringMember(const Json::Value& object, const char* name) {
    const Json::Value& value = object[name];
    return value.isString() ? value.asString() : std::string();
}

// The whole reply up to `limit` bytes.
std::string ReadBody(Ryeol::CHttpResponseT<Ryeol::CHttpToolW>* response, size_t limit) {
    std::string text;
    BYTE buffer[4096];
    while (text.size() < limit) {
        // Asks for no more than the room left, so the text cannot pass the limit. With limit
        // 102399 and full reads, 24 reads of 4096 give 98304 bytes and the last one asks for 4095.
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, limit - text.size()));
        const DWORD got = response->ReadContent(buffer, want);
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(buffer), got);
    }
    return text;
}

}  // namespace

// ---- the stored-login check ----------------------------------------------------------------

CUserLocalDataLoginThread::CUserLocalDataLoginThread(const std::wstring& storedLogin, CFacadeBase* registry,
                                                     HWND owner)
    : m_pRegistry(registry), m_hOwner(owner), m_strStoredLogin(storedLogin), m_strUrl(CSettings::GetW(L"PlatformSite")) {}

// Succeeds for every JSON object, even an empty one, since absent members just become empty
// strings. Callers must therefore check the fields they need, as Run does with auth and cookies.
bool CUserLocalDataLoginThread::ParseLocalLoginData(const std::wstring& storedLogin, _RESULTDATA& data) {
    try {
        Json::Value root;
        if (!ParseJson(U(storedLogin), root) || !root.isObject()) return false;
        data.userId = W(StringMember(root, "uid"));
        data.nid = W(StringMember(root, "nid"));
        data.username = W(StringMember(root, "loginId"));
        data.name = W(StringMember(root, "name"));
        data.user_img = W(StringMember(root, "userImg"));
        data.auth = W(StringMember(root, "auth"));
        data.cookies = W(StringMember(root, "cookies"));
        data.password = W(StringMember(root, "password"));
        data.loginUrl = W(StringMember(root, "loginUrl"));
        return true;
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("Login with local data exception: {}"), "Q7Games", e.what());
        return false;
    }
}

std::wstring CUserLocalDataLoginThread::CookieHeader(const std::wstring& cookiesJson) {
    Json::Value cookies;
    if (!ParseJson(U(cookiesJson), cookies) || !cookies.isObject()) return {};
    std::string header;
    for (const std::string& name : cookies.getMemberNames()) {
        const Json::Value& value = cookies[name];
        // A string goes in without its JSON quotes, other types as compact JSON: {"b":1,"a":"x"}
        // becomes "a=x;b=1;".
        header += name + "=" + (value.isString() ? value.asString() : Compact(value)) + ";";
    }
    return W(header);
}

// Merges the reply's "data" object into the stored JSON and leaves the other stored members alone.
// If either text is not the expected object, or jsoncpp throws, the caller gets the stored text
// back unchanged.
std::wstring CUserLocalDataLoginThread::UpdateLoginData(const std::wstring& storedLogin, const std::string& reply) {
    try {
        Json::Value answer;
        if (!ParseJson(reply, answer) || !answer.isObject() || !answer["data"].isObject()) return storedLogin;
        const Json::Value& data = answer["data"];
        Json::Value stored;
        if (!ParseJson(U(storedLogin), stored) || !stored.isObject()) return storedLogin;
        stored["userImg"] = StringMember(data, "userimg");
        const std::string name = StringMember(data, "name");
        // An empty name in the reply keeps the stored one, whereas the picture above is
        // overwritten even with an empty string.
        if (!name.empty()) stored["name"] = name;
        Json::Value cookies;
        // "cookies" is a string that itself holds JSON, so it is parsed, changed and written back
        // as text. The text "null" is accepted because jsoncpp turns a null value into an object
        // on the first assignment; arrays and plain values would not allow it and are left as they
        // are.
        if (ParseJson(StringMember(stored, "cookies"), cookies) && (cookies.isObject() || cookies.isNull())) {
            if (!name.empty()) cookies["q7_name"] = name;
            cookies["q7_user_img"] = StringMember(data, "client_userimg");
            stored["cookies"] = Compact(cookies);
        }
        // Done whether or not the cookies text could be updated.
        stored.removeMember("password");
        return W(Compact(stored));
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("CUserLocalDataLoginThread::UpdateLoginData {}"), "Q7Games", e.what());
        return storedLogin;
    }
}

void CUserLocalDataLoginThread::Run() {
    if (m_strStoredLogin.empty()) return;
    _RESULTDATA data;
    // Without auth and cookies there is nothing to identify the user by, so no request is made.
    if (!ParseLocalLoginData(m_strStoredLogin, data) || data.auth.empty() || data.cookies.empty()) return;
    try {
        m_HttpClient.AddParam(L"ct", L"user");
        m_HttpClient.AddParam(L"ac", L"getInfo");
        m_HttpClient.AddParam(L"auth", data.auth.c_str());
        m_HttpClient.AddHeader(L"cookie", CookieHeader(data.cookies).c_str());
        m_pHttpResponse = m_HttpClient.RequestGet(m_strUrl.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
        // A reply longer than 2047 bytes is cut there; cut JSON does not parse and then counts as
        // no confirmation.
        const std::string reply = ReadBody(m_pHttpResponse, 2047);
        delete m_pHttpResponse;
        // Cleared at once so that the delete at the end does nothing on the normal path and frees
        // the response only after an exception.
        m_pHttpResponse = nullptr;
        LOG_DEBUG(CLogger::getOutPutMsg("CUserLocalDataLoginThread::HttpResponseAnalyze: reply arrived"), "Q7Games");
        Json::Value answer;
        // Only the JSON boolean true confirms the login; 1 or "true" as text does not.
        if (!ParseJson(reply, answer) || !answer.isObject() || !answer["state"].isBool() || !answer["state"].asBool())
            return;
        // Must live until SendMessageW returns, because the window receives a pointer into this
        // string.
        const std::wstring updated = UpdateLoginData(m_strStoredLogin, reply);
        ::SendMessageW(m_hOwner, LoginMessages::kLocalLoginChecked, 0, reinterpret_cast<LPARAM>(updated.c_str()));
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("Local login data verify request exception: {}"), "Q7Games", e.what());
    }
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}

// ---- the login record ---------------------------------------------------------------------------

CLoginLogThread::CLoginLogThread(CFacadeBase* registry, HWND owner, const std::wstring& userId,
                                 const std::wstring& userName, const std::wstring& version,
                                 const std::wstring& loginTime, const std::wstring& operateTime)
    : m_pRegistry(registry),
      m_hOwner(owner),
      m_strUrl(CSettings::GetW(L"StatisticsSite") + L"clientLog"),
      m_params{userId, userName, L"Login", L"11", L"1", L"true", version, loginTime, operateTime} {}

// Posted rather than sent, so this thread does not wait for the window to handle it.
void CLoginLogThread::TimeoutExit() { ::PostMessageW(m_hOwner, LoginMessages::kRequestTimedOut, 0, 0); }

void CLoginLogThread::Run() {
    // Paired by index with m_params, which the constructor fills in the same order: the user id
    // goes out as "uid", the user name as "userid" and the fixed "11" as "operatetype". A change
    // to one list needs the same change in the other.
    static const wchar_t* const kNames[9] = {L"uid",           L"userid",  L"describe",  L"operatetype", L"operatenum",
                                             L"operateresult", L"version", L"logintime", L"operatetime"};
    try {
        for (int i = 0; i < 9; ++i) m_HttpClient.AddParam(kNames[i], m_params[i].c_str());
        m_pHttpResponse = m_HttpClient.RequestGet(m_strUrl.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
        const std::string reply = ReadBody(m_pHttpResponse, 2047);
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;
        CResponseParams parsed(reply.c_str());
        // The facade copies the object under its lock, so passing a local is fine. It has to be
        // stored before the message is posted, since the window may ask for the reply as soon as
        // the message arrives.
        if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->SetHttpResponse(&parsed);
        ::PostMessageW(m_hOwner, m_nMode == 1 ? LoginMessages::kBindReply : LoginMessages::kLoginRecordReply, 0, 0);
    } catch (const Ryeol::httpclientexception& e) {
        if (CLogHelper* log = FacadeOf<CLogHelper>(m_pRegistry)) log->Error(L"CLoginLogThread::Run()", L"%s", e.what());
    }
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}

// ---- the verification code ---------------------------------------------------------------------

CGetVerifyCodeThread::CGetVerifyCodeThread(CFacadeBase* registry, HWND owner)
    : m_pRegistry(registry), m_hOwner(owner), m_strUrl(CSettings::GetW(L"PlatformSite") + L"?ct=captcha&type=micro") {
    m_dwTimeOut = 20000;
    CLoginFacade* login = FacadeOf<CLoginFacade>(registry);
    // With no facade the id is empty. When the id is refused below, m_strPicturePath stays empty,
    // and Run still makes the request but writes no file.
    const std::wstring userId = login ? login->GetUId() : std::wstring();
    // The user id names a folder: only a plain one.
    if (!LoginUserId::IsPlain(userId)) return;
    const std::wstring folder = FileOps::GetCurrentDir() + L"Users/" + userId + L"/picture/";
    FileOps::MakeSurePrivateDirExist(folder.c_str());
    // The path is kept before the old file is deleted; deleting it here means a picture from an
    // earlier request is not mistaken for the new one if this request fails.
    m_strPicturePath = folder + L"verifycode.png";
    ::DeleteFileW(m_strPicturePath.c_str());
}

std::string CGetVerifyCodeThread::DecodePicture(const std::string& data, long long size) {
    // "size" must describe the text it came with: no reading past it.
    if (size <= 0 || size % 4 != 0 || static_cast<unsigned long long>(size) != data.size()) return {};
    // Decodes into a buffer of the largest size allowed and then trims it to the count the decoder
    // reports. For example, "QUJD" with size 4 yields three bytes, while size 5 is refused above.
    std::string bytes(kMaxPictureBytes, '\0');
    const int n = CZBase64().DecodeBase64(data.data(), static_cast<int>(size),
                                          reinterpret_cast<unsigned char*>(bytes.data()), kMaxPictureBytes);
    if (n <= 0) return {};
    bytes.resize(n);
    return bytes;
}

void CGetVerifyCodeThread::Run() {
    try {
        m_pHttpResponse = m_HttpClient.RequestGet(m_strUrl.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
        const std::string reply = ReadBody(m_pHttpResponse, 102399);
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;
        Json::Value root;
        // Declared outside the parse so that the window gets its message even when the reply is
        // not a JSON object; the session id is then empty.
        std::wstring sessionId;
        if (ParseJson(reply, root) && root.isObject()) {
            sessionId = W(StringMember(root, "session_id"));
            if (sessionId.size() > kMaxSessionIdChars) sessionId.resize(kMaxSessionIdChars);
            // A missing or non-integral size becomes -1, which DecodePicture refuses.
            const long long size = root["size"].isIntegral() ? root["size"].asInt64() : -1;
            const std::string picture = DecodePicture(StringMember(root, "data"), size);
            if (!picture.empty() && !m_strPicturePath.empty()) {
                // Binary mode keeps Windows from expanding line feed bytes inside the picture. The
                // stream closes at the end of this block, so the file is complete before the
                // window is told.
                std::ofstream file(U(m_strPicturePath), std::ios::binary | std::ios::trunc);
                file.write(picture.data(), static_cast<std::streamsize>(picture.size()));
            }
        }
        ::SendMessageW(m_hOwner, LoginMessages::kVerifyCodeReady, reinterpret_cast<WPARAM>(sessionId.c_str()), 0);
    } catch (const Ryeol::httpclientexception& e) {
        if (CLogHelper* log = FacadeOf<CLogHelper>(m_pRegistry)) log->Error(L"Catch Error", L"%s", "CGetVerifyCodeThread::Run");
    }
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}
