// The client object of a browser: hands out its handlers (null: the
// engine's default behaviour) and receives the page side's process messages.
// The engine asks for a handler each time it needs one, on the UI thread.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefContextMenuHandler.h"
#include "CefDisplayHandler.h"
#include "CefDownloadHandler.h"
#include "CefDragHandler.h"
#include "CefFocusHandler.h"
#include "CefJSDialogHandler.h"
#include "CefKeyboardHandler.h"
#include "CefLifeSpanHandler.h"
#include "CefLoadHandler.h"
#include "CefOtherHandlers.h"
#include "CefRequestHandler.h"
#include "CefValues.h"

class CEF_EXPORT CefClient : public virtual CefBaseRefCounted {
public:
    virtual CefRefPtr<CefAudioHandler> GetAudioHandler() { return nullptr; }
    virtual CefRefPtr<CefCommandHandler> GetCommandHandler() { return nullptr; }
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
    virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
    virtual CefRefPtr<CefFindHandler> GetFindHandler() { return nullptr; }
    virtual CefRefPtr<CefFocusHandler> GetFocusHandler() { return nullptr; }
    virtual CefRefPtr<CefFrameHandler> GetFrameHandler() { return nullptr; }
    virtual CefRefPtr<CefPermissionHandler> GetPermissionHandler() { return nullptr; }
    virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    // A message from the page side of `frame` (the message router's, for
    // instance). Return true when handled.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) {
        return false;
    }
};
