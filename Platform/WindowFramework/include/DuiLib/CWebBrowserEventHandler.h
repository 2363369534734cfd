// Events of CWebBrowserUI. Every handler has a default that does nothing.
#pragma once

#include "UIDefine.h"

// The page's external object is a COM dispatch object (IDispatch) of the window.
#include <OAIdl.h>

namespace DuiLib {

class DUILIB_API CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;
    // Before a navigation; setting cancel stops it.
    virtual void BeforeNavigate2(LPCTSTR url, bool& cancel) {}
    virtual void NavigateError(LPCTSTR url, int statusCode, bool& cancel) {}
    virtual void NavigateComplete2(LPCTSTR url) {}
    virtual void DocumentComplete(LPCTSTR url) {}
    virtual void TitleChange(LPCTSTR title) {}
    // The page asks for a new window on url; setting cancel refuses it.
    virtual void NewWindow3(bool& cancel, DWORD dwFlags, LPCTSTR urlContext, LPCTSTR url) {}
    // E_NOTIMPL lets the control show its own context menu.
    virtual HRESULT ShowContextMenu(DWORD dwID, POINT pt) { return E_NOTIMPL; }
    // The object the page's script reaches as its external object: S_OK with
    // a dispatch object (whose reference the handler has added), or E_NOTIMPL
    // for none.
    virtual HRESULT GetExternal(IDispatch** ppDispatch) {
        if (ppDispatch) *ppDispatch = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace DuiLib
