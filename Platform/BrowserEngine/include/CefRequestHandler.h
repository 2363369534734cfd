// Navigation and request events, on the UI thread (GetResourceRequestHandler
// may come from the IO thread).
#pragma once

#include <vector>

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefRequest.h"
#include "CefTypes.h"

class CefResourceHandler;

class CEF_EXPORT CefAuthCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(const CefString& username, const CefString& password) = 0;
    virtual void Cancel() = 0;
};

class CEF_EXPORT CefSelectClientCertificateCallback : public virtual CefBaseRefCounted {
public:
    virtual void Select(CefRefPtr<CefX509Certificate> cert) = 0;
};

class CEF_EXPORT CefUnresponsiveProcessCallback : public virtual CefBaseRefCounted {
public:
    virtual void Wait() = 0;
    virtual void Terminate() = 0;
};

// Per-request handler. Only OnBeforeResourceLoad is consulted, for
// navigations: RV_CANCEL ends the navigation with ERR_ABORTED.
class CEF_EXPORT CefResourceRequestHandler : public virtual CefBaseRefCounted {
public:
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
        return RV_CONTINUE;
    }
    virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                             CefRefPtr<CefFrame> frame,
                                                             CefRefPtr<CefRequest> request) {
        return nullptr;
    }
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefRequest> request, bool& allowOsExecution) {}
};

class CEF_EXPORT CefRequestHandler : public virtual CefBaseRefCounted {
public:
    // Before a frame navigates; true cancels the navigation (ERR_ABORTED).
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect) {
        return false;
    }
    // A link to be opened in another tab or window; true cancels it, false
    // lets it go on as a popup (CefLifeSpanHandler::OnBeforePopup).
    virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  const CefString& targetUrl, WindowOpenDisposition targetDisposition,
                                  bool userGesture) {
        return false;
    }
    virtual CefRefPtr<CefResourceRequestHandler> GetResourceRequestHandler(
        CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request, bool isNavigation,
        bool isDownload, const CefString& requestInitiator, bool& disableDefaultHandling) {
        return nullptr;
    }
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, const CefString& originUrl, bool isProxy,
                                    const CefString& host, int port, const CefString& realm, const CefString& scheme,
                                    CefRefPtr<CefAuthCallback> callback) {
        return false;
    }
    // A certificate that does not verify. True with callback->Continue()
    // would accept it; this engine never lowers TLS checks, so Continue is
    // taken as Cancel (with a log line). False, or Cancel, cancels the
    // request: the navigation then fails with the certificate error (or is
    // aborted when the handler started another navigation of the frame).
    virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_errorcode_t certError,
                                    const CefString& requestUrl, CefRefPtr<CefSSLInfo> sslInfo,
                                    CefRefPtr<CefCallback> callback) {
        return false;
    }
    virtual bool OnSelectClientCertificate(CefRefPtr<CefBrowser> browser, bool isProxy, const CefString& host,
                                           int port, const std::vector<CefRefPtr<CefX509Certificate>>& certificates,
                                           CefRefPtr<CefSelectClientCertificateCallback> callback) {
        return false;
    }
    virtual void OnRenderViewReady(CefRefPtr<CefBrowser> browser) {}
    virtual bool OnRenderProcessUnresponsive(CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefUnresponsiveProcessCallback> callback) {
        return false;
    }
    virtual void OnRenderProcessResponsive(CefRefPtr<CefBrowser> browser) {}
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status, int errorCode,
                                           const CefString& errorString) {}
    virtual void OnDocumentAvailableInMainFrame(CefRefPtr<CefBrowser> browser) {}
};
