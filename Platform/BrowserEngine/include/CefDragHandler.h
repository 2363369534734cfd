// Dragging into a browser, on the UI thread.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

// Lets a client inspect what is being dragged into a browser and refuse it: OnDragEnter receives
// the data, which may be a link, a text fragment or a file, with a mask of operations. The
// operations are single bits, so copy or move together is 1 + 16 = 17.
enum cef_drag_operations_mask_t : uint32_t {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_GENERIC = 4,
    DRAG_OPERATION_PRIVATE = 8,
    DRAG_OPERATION_MOVE = 16,
    DRAG_OPERATION_DELETE = 32,
    // Sets all 32 bits, which needs the enum's unsigned 32-bit base type; test single operations
    // with &.
    DRAG_OPERATION_EVERY = 0xFFFFFFFF,
};
typedef cef_drag_operations_mask_t DragOperationsMask;

class CEF_EXPORT CefDragData : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefDragData> Create();
    virtual bool IsReadOnly() = 0;
    virtual bool IsLink() = 0;
    virtual bool IsFragment() = 0;
    virtual bool IsFile() = 0;
    virtual CefString GetLinkURL() = 0;
    virtual CefString GetLinkTitle() = 0;
    virtual CefString GetFragmentText() = 0;
    virtual CefString GetFileName() = 0;
    virtual void SetLinkURL(const CefString& url) = 0;
    virtual void SetLinkTitle(const CefString& title) = 0;
    virtual void SetFragmentText(const CefString& text) = 0;
};

class CEF_EXPORT CefDragHandler : public virtual CefBaseRefCounted {
public:
    // Return true to cancel the drag.
    virtual bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                             DragOperationsMask mask) {
        // By default no drag is cancelled.
        return false;
    }
};
