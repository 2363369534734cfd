// Load events. For each navigation of a frame, on the UI thread:
//   success: OnLoadingStateChange(true) -> OnLoadStart -> OnLoadEnd(status)
//            -> OnLoadingStateChange(false)
//   failure: OnLoadingStateChange(true) -> OnLoadError -> OnLoadingStateChange(false)
// (OnLoadingStateChange is raised for the main frame only; a navigation that
// starts while another is under way first ends that one with ERR_ABORTED.)
// An HTTP error status is a success with that status; only failures to get a
// reply (name not resolved, refused, certificate, malformed address, ...)
// are load errors.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

class CEF_EXPORT CefLoadHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                      bool canGoForward) {}
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             TransitionType transitionType) {}
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {}
    // `errorText` is "net::" and the error's name.
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                             const CefString& errorText, const CefString& failedUrl) {}
};
