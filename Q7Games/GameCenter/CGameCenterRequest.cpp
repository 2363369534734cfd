/*
 * Carries one web API request on a worker thread, from building its cookie header to handing its
 * outcome to a window. Run calls the derived Request, which uses the protected steps: the cookie
 * header has to be added before a send, and ReadReply comes after it. These steps share the
 * response pointer, which each send replaces and Run finally deletes. The static helpers need no
 * worker; ParseObject supplies the object whose members ReadText, ReadInt and ReadBool take out.
 */
#include "GameCenter/CGameCenterRequest.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CMessageLoopWin.h"
#include "CSettings.h"
#include "JsonText.h"
#include "Q7Utils.h"
#include "WinUser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <memory>

namespace {

// No cached answer is used or stored for a game-centre request.
constexpr DWORD kRequestFlags = HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE;
// The body of a POST goes out in steps of this many bytes.
constexpr DWORD kPostStep = 1024;
// How often a worker waiting for the UI thread looks whether it may give up.
constexpr auto kUiWaitSlice = std::chrono::milliseconds(100);

// Plain char may be signed. Without the cast, the bytes of a UTF-8 sequence would be negative,
// fall below 0x20 and be refused as control characters.
bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string CompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation also drops the line breaks, which would otherwise make CookieHeaderText
    // refuse every nested value.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// A member as text by the cookie rules (every JSON value becomes text).
std::string CookieValueText(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue: return {};
        case Json::stringValue: return value.asString();
        case Json::booleanValue: return value.asBool() ? "true" : "false";
        case Json::intValue: return std::to_string(value.asLargestInt());
        case Json::uintValue: return std::to_string(value.asLargestUInt());
        case Json::realValue: {
            const double d = value.asDouble();
            // A whole number is written without fraction or exponent, so 5.0 becomes "5". The
            // bound lies just below 2^53 (about 9.007e15), up to which a double holds each integer
            // exactly, and it keeps the cast within long long.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
                return std::to_string(static_cast<long long>(d));
            return Json::valueToString(d);
        }
        default: return CompactJson(value);
    }
}

const Json::Value* Member(const Json::Value& object, const char* name) {
    // Checked first because jsoncpp's find does not accept an array, a string or a number.
    if (!object.isObject()) return nullptr;
    const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
    return (found == nullptr || found->isNull()) ? nullptr : found;
}

}  // namespace

// The registry and the window are borrowed: the destructor releases neither, so the registry has
// to outlive the worker.
CGameCenterRequest::CGameCenterRequest(CFacadeBase* registry, HWND owner, std::wstring address)
    : m_pRegistry(registry), m_hOwner(owner), m_strAddress(std::move(address)) {}

CGameCenterRequest::~CGameCenterRequest() = default;

std::wstring CGameCenterRequest::GameCentreAddress(std::string_view ct, std::string_view ac) {
    // Neither argument is URL-escaped here, so a caller passes text that can stand in a query as
    // it is.
    return CSettings::GetW(L"PlatformSite") + L"?ct=" + CCharacterConversion::GetUnicodeFromeUtf8(std::string(ct)) +
           L"&ac=" + CCharacterConversion::GetUnicodeFromeUtf8(std::string(ac));
}

std::optional<std::string> CGameCenterRequest::CookieHeaderText(const std::wstring& cookieJson) {
    if (cookieJson.empty()) return std::nullopt;
    Json::Value root;
    if (!ParseObject(CCharacterConversion::GetUtf8FromeUnicode(cookieJson), root)) return std::nullopt;
    std::vector<std::string> names = root.getMemberNames();
    std::sort(names.begin(), names.end());
    std::string header;
    for (const std::string& name : names) {
        // One unusable member rejects the whole header instead of being left out, so a request
        // never goes out with part of the login cookies.
        if (name.empty() || HasControl(name) || name.find_first_of("=; ") != std::string::npos) return std::nullopt;
        const std::string value = CookieValueText(root[name]);
        if (HasControl(value) || value.find(';') != std::string::npos) return std::nullopt;
        // The object {"b":1,"a":true} ends up as "a=true;b=1;".
        header += name;
        header += '=';
        header += value;
        header += ';';
    }
    return header;
}

bool CGameCenterRequest::IsPlainDigits(std::string_view text, size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CGameCenterRequest::IsPlainDigits(std::wstring_view text, size_t maxDigits) {
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Compares text without leading zeros instead of converting, so ids of any length cannot overflow.
// "000" and "0" both reduce to "0" and match; an empty id matches nothing, not even another empty
// one.
bool CGameCenterRequest::SameNumericId(std::string_view a, std::string_view b) {
    if (!IsPlainDigits(a, std::numeric_limits<size_t>::max()) || !IsPlainDigits(b, std::numeric_limits<size_t>::max()))
        return false;
    auto significant = [](std::string_view s) {
        const size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : s.substr(first);
    };
    return significant(a) == significant(b);
}

bool CGameCenterRequest::ParseObject(const std::string& text, Json::Value& root) {
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        // Text after the closing brace makes the parse fail instead of being ignored.
        b["failIfExtra"] = true;
        return b;
    }();
    root = Json::Value();
    // jsoncpp throws when the nesting exceeds its stack limit; here that becomes an ordinary
    // failure.
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject()) return true;
    } catch (const std::exception&) {
    }
    // A failed parse may have filled part of the root, so it is reset and the caller sees null.
    root = Json::Value();
    return false;
}

bool CGameCenterRequest::ReadText(const Json::Value& object, const char* name, std::string& out) {
    const Json::Value* value = Member(object, name);
    if (value == nullptr) {
        out.clear();
        return true;
    }
    return PacketJson::MemberText(object, name, out);
}

bool CGameCenterRequest::ReadInt(const Json::Value& object, const char* name, int32_t& out) {
    const Json::Value* value = Member(object, name);
    if (value == nullptr) {
        out = 0;
        return true;
    }
    if (value->isBool()) {
        out = value->asBool() ? 1 : 0;
        return true;
    }
    // Holds only for whole numbers that fit 32 bits: 3000000000 is refused, and 2.5 fails the
    // whole-number test below too.
    if (value->isInt()) {
        out = value->asInt();
        return true;
    }
    if (value->isDouble()) {
        const double d = value->asDouble();
        // The range is tested before the cast, since converting a double outside it is undefined.
        if (d == std::floor(d) && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
            out = static_cast<int32_t>(d);
            return true;
        }
    }
    return false;
}

bool CGameCenterRequest::ReadBool(const Json::Value& object, const char* name, bool& out) {
    const Json::Value* value = Member(object, name);
    if (value == nullptr) {
        out = false;
        return true;
    }
    if (value->isBool()) {
        out = value->asBool();
        return true;
    }
    // A number counts by being nonzero: 2 reads as true and 0 as false, while 0.5 is a wrong type.
    if (value->isIntegral()) {
        out = value->asLargestInt() != 0;
        return true;
    }
    return false;
}

std::string CGameCenterRequest::Sign(const SignedMap& params) { return Q7Config::Q7Utils::GenerateSignature(params); }

std::string CGameCenterRequest::ClientId() { return Q7Config::Q7Utils::GetClientId(); }

bool CGameCenterRequest::AddLoginCookieHeader() {
    auto* login = FacadeOf<CLoginFacade>(m_pRegistry);
    if (login == nullptr) return false;
    std::optional<std::string> header = CookieHeaderText(login->GetUserLoginCookie());
    if (!header) return false;
    // One header line: the same text the web API would get from two.
    m_HttpClient.AddHeader(L"Cookie", CCharacterConversion::GetUnicodeFromeUtf8(*header).c_str());
    return true;
}

void CGameCenterRequest::SendGet(const Fields& query, const std::string& sign) {
    m_HttpClient.SetUseUtf8(TRUE);
    for (const auto& [name, value] : query) {
        m_HttpClient.AddParam(CCharacterConversion::GetUnicodeFromeUtf8(name).c_str(),
                              CCharacterConversion::GetUnicodeFromeUtf8(value).c_str());
    }
    if (!sign.empty()) m_HttpClient.AddParam(L"sign", CCharacterConversion::GetUnicodeFromeUtf8(sign).c_str());
    delete m_pHttpResponse;
    // Cleared before the request because RequestGet may throw; Run would otherwise delete the old
    // response a second time.
    m_pHttpResponse = nullptr;
    m_pHttpResponse = m_HttpClient.RequestGet(m_strAddress.c_str(), kRequestFlags);
}

void CGameCenterRequest::SendPost(const Fields& form, const std::string& sign) {
    m_HttpClient.SetUseUtf8(TRUE);
    for (const auto& [name, value] : form) {
        m_HttpClient.AddParam(CCharacterConversion::GetUnicodeFromeUtf8(name).c_str(),
                              CCharacterConversion::GetUnicodeFromeUtf8(value).c_str());
    }
    if (!sign.empty()) m_HttpClient.AddParam(L"sign", CCharacterConversion::GetUnicodeFromeUtf8(sign).c_str());
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
    m_HttpClient.BeginPost(m_strAddress.c_str(), kRequestFlags);
    // Proceed returns null while the exchange is still under way and the response once it is
    // there, which ends the loop. A transport failure leaves the loop by an exception that Run
    // catches.
    Ryeol::CHttpPostStat stat;
    while ((m_pHttpResponse = m_HttpClient.Proceed(kPostStep)) == nullptr) m_HttpClient.Query(stat);
}

CGameCenterRequest::Reply CGameCenterRequest::ReadReply(size_t cap, std::string& text, DWORD* status) {
    text.clear();
    if (status) *status = 0;
    if (m_pHttpResponse == nullptr) return Reply::Empty;
    if (status) *status = m_pHttpResponse->GetStatus();
    cap = std::min(cap, kMaxReplyBytes);
    // One byte more than allowed tells a reply at the cap from a longer one.
    std::string buffer(cap + 1, '\0');
    size_t total = 0;
    // One read may deliver less than was asked for, so reading goes on until it returns 0 or the
    // buffer is full. With a cap of 10 the buffer takes 11 bytes: a total of 10 is accepted, 11
    // means too long.
    while (total < buffer.size()) {
        const DWORD got = m_pHttpResponse->ReadContent(reinterpret_cast<BYTE*>(buffer.data()) + total,
                                                       static_cast<DWORD>(buffer.size() - total));
        if (got == 0) break;
        total += got;
    }
    if (total > cap) return Reply::TooLong;
    buffer.resize(total);
    const size_t nul = buffer.find('\0');
    // A reply that starts with a NUL is cut to nothing and so reported as Empty.
    if (nul != std::string::npos) buffer.resize(nul);
    text = std::move(buffer);
    return text.empty() ? Reply::Empty : Reply::Read;
}

bool CGameCenterRequest::PostToOwner(UINT message, WPARAM wParam, LPARAM lParam) {
    // The null test matters: PostMessageW with a null window would post to the calling thread's
    // own queue and report success.
    if (m_hOwner == nullptr || !::IsWindow(m_hOwner)) return false;
    return ::PostMessageW(m_hOwner, message, wParam, lParam) != FALSE;
}

// To be called from the worker. On the UI thread the wait would block the very thread that has to
// run the task.
bool CGameCenterRequest::RunOnOwnerThread(std::function<void()> task) {
    if (m_hOwner == nullptr || !::IsWindow(m_hOwner)) return false;
    std::future<void> done = CMessageLoopWin::GetLibraryInstance().SendTask(m_hOwner, std::move(task));
    // Waiting in slices lets the worker notice a closed window or a stop request within about 100
    // ms, even if the task never runs.
    while (done.wait_for(kUiWaitSlice) != std::future_status::ready) {
        if (!::IsWindow(m_hOwner) || IsStopRequested()) return false;
    }
    try {
        // Rethrows what the task threw. Only a future_error, such as a broken promise, becomes
        // false; other exceptions pass on to the caller.
        done.get();
        return true;
    } catch (const std::future_error&) {
        return false;  // skipped: the window went away before the task ran
    }
}

void CGameCenterRequest::Run() {
    try {
        Request();
    } catch (const std::exception& e) {
        LOG_WARN(CLogger::getOutPutMsg("game-centre request ended: {}"), "CGameCenterRequest", e.what());
        // The response is deleted only after this call, so an override can still look at it when
        // there is one.
        OnRequestFailed(e.what());
    }
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}
