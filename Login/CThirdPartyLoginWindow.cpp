/*
 * Embeds one login page in a browser control and acts as the script object that page calls.
 * InitWindow registers the window as the browser's event handler before it navigates; the browser
 * asks GetExternal for the object, resolves a name through GetIDsOfNames and calls Invoke, which
 * filters the call before HandlePayload parses its text. The reply itself travels through the
 * login facade, and the window message only says that it is there. The thread class uses the same
 * facade and messages, but posts them instead of sending.
 */
#include "CThirdPartyLoginWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLoginFacade.h"
#include "CLoginRequests.h"
#include "CLogger.h"
#include "CResponseParams.h"
#include "CSettings.h"
#include "CWebInternet.h"
#include "LoginMessages.h"

#include <jsoncpp/json/json.h>

#include <memory>

using namespace DuiLib;

namespace {

// "scheme://host[:port]" in lower case; empty when the address has none.
std::wstring OriginOf(const std::wstring& address) {
    const size_t scheme = address.find(L"://");
    if (scheme == std::wstring::npos) return {};
    // The search starts three characters on, past "://"; otherwise the separator's own slashes
    // would end the origin.
    size_t end = address.find_first_of(L"/?#", scheme + 3);
    if (end == std::wstring::npos) end = address.size();
    std::wstring origin = address.substr(0, end);
    for (wchar_t& c : origin) c = static_cast<wchar_t>(std::towlower(c));
    if (origin.find(L'@') != std::wstring::npos) return {};
    return origin;
}

}  // namespace

CThirdPartyLoginWindow::CThirdPartyLoginWindow(CFacadeBase* registry, const std::wstring& pageAddress,
                                               DWORD titleColour, int mode)
    : m_pRegistry(registry), m_strPageAddress(pageAddress), m_dwTitleColour(titleColour), m_nMode(mode) {}

CThirdPartyLoginWindow::~CThirdPartyLoginWindow() = default;

bool CThirdPartyLoginWindow::IsOpenIdPage(const std::wstring& address) {
    const std::wstring site = OriginOf(CSettings::GetW(L"OpenIdLoginSite"));
    // Scheme, host and port must all be equal. The empty test matters: with no usable site in the
    // settings, an address without an origin would otherwise compare equal to it.
    return !site.empty() && OriginOf(address) == site;
}

void CThirdPartyLoginWindow::InitWindow() {
    if (CControlUI* back = m_pm.FindControl(_T("titleback"))) back->SetBkColor(m_dwTitleColour);
    m_pTitle = m_pm.FindControl(_T("textTitle"));
    m_pWeb = dynamic_cast<CWebBrowserUI*>(m_pm.FindControl(_T("webCtl")));
    if (m_pWeb == nullptr) return;
    // The handler is set before the navigation, so that a script running early in the page already
    // finds the external object.
    m_pWeb->SetWebBrowserEventHandler(this);
    if (m_strPageAddress.empty()) return;
    m_pWeb->SetDelayCreate(false);
    // The cookie has to be stored before Navigate2, or the first request would go out without it.
    CWebInternet::SetCookie(m_strPageAddress.c_str(), nullptr, L"in_client=1;");
    m_pWeb->Navigate2(m_strPageAddress.c_str());
}

void CThirdPartyLoginWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // The object must come from new, and nobody may use its pointer once the window is gone.
    delete this;
}

HRESULT CThirdPartyLoginWindow::GetExternal(IDispatch** ppDispatch) {
    if (ppDispatch == nullptr) return E_POINTER;
    // By COM's rule a returned interface pointer carries its own reference, which the caller
    // releases.
    AddRef();
    *ppDispatch = this;
    return S_OK;
}

HRESULT CThirdPartyLoginWindow::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The window owns the object: the count never deletes it.
ULONG CThirdPartyLoginWindow::AddRef() { return ++m_refs; }
// The count starts at 1 and does not go below it: AddRef gives 2, Release gives 1, and a further
// Release still reports 1.
ULONG CThirdPartyLoginWindow::Release() { return m_refs > 1 ? --m_refs : 1; }
HRESULT CThirdPartyLoginWindow::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CThirdPartyLoginWindow::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT CThirdPartyLoginWindow::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
        if (names[i] != nullptr && std::wstring(names[i]) == L"VYLWebInvork") {
            ids[i] = kInvokeId;
        } else {
            // An unknown name does not stop the loop: the known ones still get their id, while the
            // call as a whole reports the failure.
            ids[i] = DISPID_UNKNOWN;
            result = DISP_E_UNKNOWNNAME;
        }
    }
    return result;
}

HRESULT CThirdPartyLoginWindow::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                       UINT*) {
    if (member != kInvokeId) return DISP_E_MEMBERNOTFOUND;
    // Only the OpenID site's own page may hand a login over.
    const std::wstring shown = m_pWeb ? std::wstring(m_pWeb->GetUrl().GetData()) : std::wstring();
    // The address is read at the time of the call, so it is the page shown now that counts, not
    // the one first opened. Without a browser control it is empty and refused. Refusals from here
    // on return S_OK, so the script sees no error.
    if (!IsOpenIdPage(shown)) {
        LOG_WARN(CLogger::getOutPutMsg("a login payload from a page of another site was ignored"), "Q7Games");
        return S_OK;
    }
    // The arguments come last first: the last argument is rgvarg[0].
    if (params == nullptr || params->cArgs == 0 || params->rgvarg == nullptr) return S_OK;
    const VARIANT& argument = params->rgvarg[0];
    if (argument.vt != VT_BSTR || argument.bstrVal == nullptr) return S_OK;
    // The length comes from the BSTR itself, so text with embedded null characters is measured and
    // copied whole; the limit is tested before the copy is made.
    const UINT length = ::SysStringLen(argument.bstrVal);
    if (length > kMaxPayloadChars) return S_OK;
    HandlePayload(std::wstring(argument.bstrVal, length));
    return S_OK;
}

void CThirdPartyLoginWindow::HandlePayload(const std::wstring& payload) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = CCharacterConversion::GetUtf8FromeUnicode(payload);
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return;
    const Json::Value& type = root["type"];
    const Json::Value& data = root["data"];
    // A missing member reads as null, so it fails these tests just like one of the wrong type.
    if (!type.isString() || type.asString() != "open_login" || data.isNull()) return;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // CResponseParams takes text, so the "data" part alone is written out again as JSON, without
    // the envelope around it.
    const std::string dataText = Json::writeString(writer, data);
    CResponseParams reply(dataText.c_str());
    if (!reply.success) return;
    // Stored before the message goes out, because the receiver fetches the reply from the facade
    // while handling it.
    if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->SetHttpResponse(&reply);
    HWND parent = ::GetWindow(m_hWnd, GW_OWNER);
    // SendMessage returns only after the parent has handled the message, so the pointer to the
    // member string stays valid throughout. A mode other than these two closes the window without
    // a message.
    if (m_nMode == kLogInMode || m_nMode == kAddMode) {
        ::SendMessageW(parent, m_nMode == kLogInMode ? LoginMessages::kWebLoginDone : LoginMessages::kWebAccountAdded,
                       reinterpret_cast<WPARAM>(m_strPageAddress.c_str()), 0);
    }
    Close(IDOK);
}

// ---- the token login -----------------------------------------------------------------

CThirdPartyLoginThread::CThirdPartyLoginThread(CFacadeBase* registry, const std::wstring& token, HWND owner, int mode)
    : m_pRegistry(registry),
      m_strUrl(CSettings::GetW(L"OpenIdLoginSite") + L"?ac=tokenLogin&type=google&platform=en"),
      m_strToken(token),
      m_hOwner(owner),
      m_nMode(mode) {}

void CThirdPartyLoginThread::TimeoutExit() { ::PostMessageW(m_hOwner, LoginMessages::kRequestTimedOut, 0, 0); }

void CThirdPartyLoginThread::Run() {
    try {
        m_HttpClient.AddParam(L"token", m_strToken.c_str());
        m_HttpClient.AddHeader(L"Cookie", L"in_client=1");
        m_HttpClient.BeginPost(m_strUrl.c_str(), HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
        // Proceed returns null while the request is still under way, so the empty loop drives the
        // transfer step by step.
        while ((m_pHttpResponse = m_HttpClient.Proceed(1024)) == nullptr) {
        }
        char buffer[2048] = {};
        // One byte is held back for the terminator, so at most 2047 bytes are read.
        const DWORD got = m_pHttpResponse->ReadContent(reinterpret_cast<BYTE*>(buffer), sizeof buffer - 1);
        buffer[got < sizeof buffer ? got : sizeof buffer - 1] = '\0';
        delete m_pHttpResponse;
        m_pHttpResponse = nullptr;
        CResponseParams reply(buffer);
        if (CLoginFacade* login = FacadeOf<CLoginFacade>(m_pRegistry)) login->SetHttpResponse(&reply);
        ::PostMessageW(m_hOwner, m_nMode == 1 ? LoginMessages::kWebAccountAdded : LoginMessages::kWebLoginDone, 0, 0);
    } catch (const Ryeol::httpclientexception& e) {
        if (CLogHelper* log = FacadeOf<CLogHelper>(m_pRegistry)) log->Error(L"CThirdPartyLoginThread::Run()", L"%s", e.what());
    }
    // Null after a normal run, where delete does nothing; when an exception cut the run short,
    // this frees the response it left behind.
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;
}
