// The HTTP client of the kit, in the caller's text type (CHttpClientW takes
// wide text). A client holds the headers and parameters of its next request
// (they stay until cleared) and hands out each reply as a new
// CHttpResponseT that the caller deletes.
//
//   Ryeol::CHttpClientW client;
//   client.AddHeader(L"cookie", L"a=1;");
//   client.AddParam(L"type", L"open");
//   client.BeginPost(L"https://host/client/track.action", HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
//   Ryeol::CHttpResponseW* response = nullptr;
//   while (!(response = client.Proceed(1024))) {}
//
// Parameters go into the query of a GET (after what the address already
// has) and into an application/x-www-form-urlencoded body of a POST, as UTF-8.
//
// Request flags (wininet.h): INTERNET_FLAG_RELOAD or INTERNET_FLAG_PRAGMA_NOCACHE
// add "Pragma: no-cache" and "Cache-Control: no-cache"; INTERNET_FLAG_NO_AUTO_REDIRECT
// hands 3xx replies to the caller (otherwise up to 10 redirects are followed,
// and an https address may not be redirected to http unless
// INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP is given). The kit keeps no cache and no
// cookie store, so the cache and cookie flags need nothing more. The
// certificate-ignoring flags are not honoured: TLS is always verified.
//
// Every failure throws httpclientexception.
#pragma once

#include <optional>
#include <string>

#include "CHttpClientCore.h"
#include "CHttpEncoder.h"
#include "CHttpPostStat.h"
#include "CHttpResponseT.h"
#include "CHttpTool.h"
#include "WinDef.h"
#include "httpclientexception.h"
#include "wininet.h"

#define HTTPCLIENT_DEF_REQUEST_FLAGS \
    (INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI | INTERNET_FLAG_RESYNCHRONIZE)
#define HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE \
    (HTTPCLIENT_DEF_REQUEST_FLAGS | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE)

namespace Ryeol {

// Attributes of a parameter (AddParam).
enum HttpParamAttr : DWORD {
    ParamNormal = 0x0,         // name and value are plain text; the kit encodes them
    ParamFile = 0x1,           // a file upload: not offered by this kit
    ParamEncodedName = 0x2,    // the name is already form encoded
    ParamEncodedValue = 0x4,   // the value is already form encoded
    ParamEncoded = ParamEncodedName | ParamEncodedValue,
};

template <class Tool, class Encoder>
class CHttpClientT {
public:
    typedef typename Tool::CharType CharType;
    typedef typename Tool::String String;
    typedef const CharType* PCSZ;
    typedef CHttpResponseT<Tool> CHttpResponse;

    CHttpClientT() = default;
    CHttpClientT(const CHttpClientT&) = delete;
    CHttpClientT& operator=(const CHttpClientT&) = delete;
    virtual ~CHttpClientT() = default;

    // ---- headers
    void AddHeader(PCSZ name, PCSZ value = nullptr) {
        RequireName(name);
        m_core.AddHeader(Tool::ToUtf8(name), Tool::ToUtf8(value));
    }
    void RemoveHeader(PCSZ name) {
        if (name != nullptr) m_core.RemoveHeader(Tool::ToUtf8(name));
    }
    void ClearHeader() { m_core.ClearHeader(); }
    DWORD GetHeaderCount() const { return static_cast<DWORD>(m_core.HeaderCount()); }

    // ---- parameters
    void AddParam(PCSZ name, PCSZ value = nullptr, DWORD attr = ParamNormal) {
        RequireName(name);
        if (attr & ParamFile) {
            throw httpclientexception(HTTPCLIENT_ERROR_NOT_SUPPORTED, "file parameters are not supported");
        }
        std::string encodedName = (attr & ParamEncodedName) ? Tool::ToUtf8(name) : Encoder::Encode(name, m_useUtf8);
        std::string encodedValue =
            (attr & ParamEncodedValue) ? Tool::ToUtf8(value) : Encoder::Encode(value, m_useUtf8);
        m_core.AddEncodedParam(encodedName, encodedValue);
    }
    void ClearParam() { m_core.ClearParam(); }
    DWORD GetParamCount() const { return static_cast<DWORD>(m_core.ParamCount()); }
    // Parameter text encoding: UTF-8 or the ANSI code page (UTF-8 here too).
    void SetUseUtf8(BOOL useUtf8 = TRUE) { m_useUtf8 = useUtf8 != FALSE; }
    BOOL GetUseUtf8() const { return m_useUtf8 ? TRUE : FALSE; }

    // ---- transport options (milliseconds, 0 = none)
    void SetConnectTimeout(DWORD ms) { m_core.SetConnectTimeout(ms); }
    void SetReceiveTimeout(DWORD ms) { m_core.SetReceiveTimeout(ms); }
    void SetTotalTimeout(DWORD ms) { m_core.SetTotalTimeout(ms); }
    DWORD GetConnectTimeout() const { return m_core.GetConnectTimeout(); }
    DWORD GetReceiveTimeout() const { return m_core.GetReceiveTimeout(); }
    DWORD GetTotalTimeout() const { return m_core.GetTotalTimeout(); }
    void SetLowSpeedLimit(DWORD bytesPerSecond, DWORD windowMs) { m_core.SetLowSpeedLimit(bytesPerSecond, windowMs); }
    DWORD GetLowSpeedBytes() const { return m_core.GetLowSpeedBytes(); }
    DWORD GetLowSpeedWindow() const { return m_core.GetLowSpeedWindow(); }
    // PEM file of certificates to trust instead of the system's; null or
    // empty: JOV_HTTP_CA_FILE from the environment, else the system's.
    void SetCaFile(PCSZ path) { m_core.SetCaFile(Tool::ToUtf8(path)); }
    void SetUserAgent(PCSZ agent) { m_core.SetUserAgent(Tool::ToUtf8(agent)); }

    // ---- requests
    CHttpResponse* RequestGet(PCSZ url, DWORD flags = HTTPCLIENT_DEF_REQUEST_FLAGS) {
        return new CHttpResponse(m_core.Get(Url(url), flags));
    }
    CHttpResponse* RequestPost(PCSZ url, DWORD flags = HTTPCLIENT_DEF_REQUEST_FLAGS) {
        return new CHttpResponse(m_core.Post(Url(url), flags));
    }
    void BeginPost(PCSZ url, DWORD flags = HTTPCLIENT_DEF_REQUEST_FLAGS) { m_core.BeginPost(Url(url), flags); }
    // Sends up to `bytes` more of the body; the response once the body is out
    // and the reply has come, else null.
    CHttpResponse* Proceed(DWORD bytes) {
        std::optional<CHttpResponseCore> core = m_core.Proceed(bytes);
        return core ? new CHttpResponse(std::move(*core)) : nullptr;
    }
    void Query(CHttpPostStat& stat) const { m_core.Query(stat); }

    // ---- cancelling (any thread)
    void Cancel() { m_core.Cancel(); }
    BOOL IsCancelled() const { return m_core.IsCancelled() ? TRUE : FALSE; }
    void ResetCancel() { m_core.ResetCancel(); }

private:
    static void RequireName(PCSZ name) {
        if (name == nullptr || *name == 0) {
            throw httpclientexception(HTTPCLIENT_ERROR_INVALID_ARGUMENT, "a name is required");
        }
    }
    static std::string Url(PCSZ url) {
        if (url == nullptr) throw httpclientexception(HTTPCLIENT_ERROR_INVALID_URL, "no address given");
        return Tool::ToUtf8(url);
    }

    CHttpClientCore m_core;
    bool m_useUtf8 = false;
};

typedef CHttpClientT<CHttpToolA, CHttpEncoderA> CHttpClientA;
typedef CHttpClientT<CHttpToolW, CHttpEncoderW> CHttpClientW;

}  // namespace Ryeol
