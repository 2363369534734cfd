// The page's context menu, on the UI thread. The engine fills the model with
// its default items (Back, Forward, Reload, ...); OnBeforeContextMenu may
// change it; an empty model shows no menu.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

// Carries one context menu request from the engine to the client: the params describe the spot,
// the model holds the items as command ids with labels, and the handler receives both. The
// handler's default bodies do nothing or return false, so a client overrides just the steps it
// wants to change. A client that shows the menu itself reports the outcome through the run
// callback, either with the chosen command id or as a cancel.
enum cef_menu_id_t {
    MENU_ID_BACK = 100,
    MENU_ID_FORWARD = 101,
    MENU_ID_RELOAD = 102,
    MENU_ID_RELOAD_NOCACHE = 103,
    MENU_ID_STOPLOAD = 104,
    MENU_ID_UNDO = 110,
    MENU_ID_REDO = 111,
    MENU_ID_CUT = 112,
    MENU_ID_COPY = 113,
    MENU_ID_PASTE = 114,
    MENU_ID_DELETE = 115,
    MENU_ID_SELECT_ALL = 116,
    MENU_ID_PRINT = 131,
    MENU_ID_VIEW_SOURCE = 132,
    // A client's own items take ids from here to MENU_ID_USER_LAST, both included, which keeps
    // them apart from the engine's ids above.
    MENU_ID_USER_FIRST = 26500,
    MENU_ID_USER_LAST = 28500,
};

// Each kind is one bit, so a spot can be several at once: a selected link on a page is 1 + 4 + 16
// = 21. Test with &, not ==.
enum cef_context_menu_type_flags_t {
    CM_TYPEFLAG_NONE = 0,
    CM_TYPEFLAG_PAGE = 1 << 0,
    CM_TYPEFLAG_FRAME = 1 << 1,
    CM_TYPEFLAG_LINK = 1 << 2,
    CM_TYPEFLAG_MEDIA = 1 << 3,
    CM_TYPEFLAG_SELECTION = 1 << 4,
    CM_TYPEFLAG_EDITABLE = 1 << 5,
};

enum cef_event_flags_menu_t { CEF_MENU_EVENTFLAG_NONE = 0 };

class CEF_EXPORT CefMenuModel : public virtual CefBaseRefCounted {
public:
    virtual bool Clear() = 0;
    virtual size_t GetCount() = 0;
    virtual bool AddSeparator() = 0;
    virtual bool AddItem(int commandId, const CefString& label) = 0;
    // Takes a command id, whereas GetCommandIdAt and GetLabelAt take a position; GetIndexOf leads
    // from the id to the position.
    virtual bool Remove(int commandId) = 0;
    virtual int GetCommandIdAt(size_t index) = 0;
    virtual CefString GetLabelAt(size_t index) = 0;
    virtual int GetIndexOf(int commandId) = 0;
};

class CEF_EXPORT CefContextMenuParams : public virtual CefBaseRefCounted {
public:
    virtual int GetXCoord() = 0;
    virtual int GetYCoord() = 0;
    virtual int GetTypeFlags() = 0;   // cef_context_menu_type_flags_t
    virtual CefString GetLinkUrl() = 0;
    virtual CefString GetPageUrl() = 0;
    virtual CefString GetFrameUrl() = 0;
    virtual CefString GetSelectionText() = 0;
    virtual bool IsEditable() = 0;
};

class CEF_EXPORT CefRunContextMenuCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(int commandId, uint32_t eventFlags) = 0;
    virtual void Cancel() = 0;
};

class CEF_EXPORT CefContextMenuHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {}
    // Return true when the client shows the menu itself.
    virtual bool RunContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model,
                                CefRefPtr<CefRunContextMenuCallback> callback) {
        return false;
    }
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, int commandId, uint32_t eventFlags) {
        // False leaves the command to the engine's default handling.
        return false;
    }
    virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {}
};
