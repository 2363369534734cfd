// The external-account web window: the OpenID login site's page for one
// platform, embedded, with "in_client=1" set for it. The page hands its login
// reply to the window through its external object: "VYLWebInvork" with one
// text argument, a JSON object {"type":"open_login","data":<web-API reply>}.
// A successful reply is stored in the login facade, kWebLoginDone (log-in
// mode) or kWebAccountAdded (add mode) is sent to the parent with the page
// address, and the window closes. Anything else leaves the page shown.
//
// The call is honoured only while the page shown is on the OpenID login
// site's origin: a page of any other site reached from it cannot log in.
//
// CThirdPartyLoginThread is the same road's token login (POST "token" to
// the OpenID site with the cookie "in_client=1"); no flow of the client
// starts it.
#pragma once

#include "CHttpThreadBase.h"
#include "LoginExport.h"

#include <UIlib.h>

#include <atomic>
#include <string>

class CFacadeBase;

class LOGIN_API CThirdPartyLoginWindow : public DuiLib::WindowImplBase,
                                         public DuiLib::CWebBrowserEventHandler,
                                         public IDispatch {
public:
    static constexpr int kLogInMode = 0;
    static constexpr int kAddMode = 1;
    static constexpr DISPID kInvokeId = 100;
    // A payload longer than this is no login reply.
    static constexpr size_t kMaxPayloadChars = 64 * 1024;

    CThirdPartyLoginWindow(CFacadeBase* registry, const std::wstring& pageAddress, DWORD titleColour, int mode);
    ~CThirdPartyLoginWindow() override;

    LPCTSTR GetWindowClassName() const override { return _T("CThirdPartyLoginWindow"); }
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("SkinXml\\VYLLogin\\ThirdPartyLoginWindow.xml"); }
    void InitWindow() override;
    void OnFinalMessage(HWND hWnd) override;

    // The page's external object.
    HRESULT GetExternal(IDispatch** ppDispatch) override;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argError) override;

    // True when `address` lies on the OpenID login site's origin.
    static bool IsOpenIdPage(const std::wstring& address);

private:
    void HandlePayload(const std::wstring& payload);

    CFacadeBase* m_pRegistry;
    std::wstring m_strPageAddress;
    DWORD m_dwTitleColour;
    int m_nMode;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CWebBrowserUI* m_pWeb = nullptr;
    std::atomic<ULONG> m_refs{1};
};

class LOGIN_API CThirdPartyLoginThread : public CHttpThreadBase {
public:
    // Mode 0 reports with kWebLoginDone, 1 with kWebAccountAdded.
    CThirdPartyLoginThread(CFacadeBase* registry, const std::wstring& token, HWND owner, int mode = 0);

private:
    void Run() override;
    void TimeoutExit() override;

    CFacadeBase* m_pRegistry;
    std::wstring m_strUrl;
    std::wstring m_strToken;
    HWND m_hOwner;
    int m_nMode;
};
