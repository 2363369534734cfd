// Keyboard events, on the UI thread. OnPreKeyEvent comes before the page sees
// the key (true: the key is consumed and the page never gets it); OnKeyEvent
// comes after the page had it and did not handle it.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

class CEF_EXPORT CefKeyboardHandler : public virtual CefBaseRefCounted {
public:
    virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent,
                               bool* isKeyboardShortcut) {
        return false;
    }
    virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle osEvent) {
        return false;
    }
};
