// The message router: page functions that send a text query to the browser
// side and receive one answer (or several, for a persistent query).
//
// Page side (renderer): CefMessageRouterRendererSide, created in
// CefRenderProcessHandler::OnWebKitInitialized and told of every script
// context (OnContextCreated / OnContextReleased) and of every process message
// (OnProcessMessageReceived). It puts the two page functions (by default
// "cefQuery" and "cefQueryCancel") into each context; a page calls
//   cefQuery({request: "...", persistent: false, onSuccess(response), onFailure(code, text)})
// which returns a query id, and cefQueryCancel(id). CefTestPage plays the page.
//
// Browser side: CefMessageRouterBrowserSide, created by the client, given
// every process message (CefClient::OnProcessMessageReceived) and told of
// navigations (OnBeforeBrowse), closing browsers (OnBeforeClose) and renderer
// ends (OnRenderProcessTerminated). Each query goes to the handlers in order;
// the first whose OnQuery returns true owns it and answers through the
// callback, now or later, from any thread (answers are carried to the UI
// thread). A query that no handler takes fails at once with code -1 and
// "The query has been canceled". Pending queries of a frame are cancelled
// (OnQueryCanceled) when the frame navigates, of a browser when it closes,
// and one query when the page cancels it; an answer to a cancelled query is
// dropped with a log line. A query whose text is not valid UTF-8 fails with
// code -2 and a log line, without reaching a handler; one of more than 1 MiB
// (of UTF-8) fails with code -3 ("The query is too large") before it is
// converted or copied, also without reaching a handler.
//
// Each query carries the identity of the script context (the document) that
// sent it. A query that reaches the browser side after its document is gone
// (the frame committed another document in the meantime, or was removed)
// is dropped with a log line before any handler sees it: handlers that judge
// a query by its frame's address (CefFrame::GetURL) then always read the
// sender's own address. While OnLoadError of a frame runs (GetURL gives the
// failed address), the frame's queries fail with -1 without reaching a
// handler.
//
// All calls of both sides are for the UI thread (which is also TID_RENDERER).
#pragma once

#include <cstdint>

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"
#include "CefValues.h"
#include "CefV8Context.h"

struct CefMessageRouterConfig {
    CefString js_query_function = "cefQuery";
    CefString js_cancel_function = "cefQueryCancel";
    // Accepted for compatibility; messages are never split here.
    size_t message_size_threshold = 16000;
};

// Bytes of a query or an answer carried as a buffer.
class CEF_EXPORT CefBinaryBuffer : public virtual CefBaseRefCounted {
public:
    virtual const void* GetData() const = 0;
    virtual size_t GetSize() const = 0;
};

class CEF_EXPORT CefMessageRouterBrowserSide : public virtual CefBaseRefCounted {
public:
    class CEF_EXPORT Callback : public virtual CefBaseRefCounted {
    public:
        // Answers the query; a persistent query may be answered many times.
        virtual void Success(const CefString& response) = 0;
        virtual void Success(const void* data, size_t size) = 0;
        // Ends the query with an error.
        virtual void Failure(int errorCode, const CefString& errorMessage) = 0;
    };

    // Owned by the caller; not counted. Remove it before deleting it.
    class CEF_EXPORT Handler {
    public:
        typedef CefMessageRouterBrowserSide::Callback Callback;
        // A query carried as bytes (not used by the page functions here).
        virtual bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId,
                             CefRefPtr<const CefBinaryBuffer> request, bool persistent,
                             CefRefPtr<Callback> callback) {
            return false;
        }
        // A text query; return true to take it.
        virtual bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId,
                             const CefString& request, bool persistent, CefRefPtr<Callback> callback) {
            return false;
        }
        // A query this handler took was cancelled (no answer goes out any more).
        virtual void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryId) {}
        virtual ~Handler() = default;
    };

    static CefRefPtr<CefMessageRouterBrowserSide> Create(const CefMessageRouterConfig& config);

    // `first`: ask this handler before the others. False when already added.
    virtual bool AddHandler(Handler* handler, bool first) = 0;
    // Cancels the handler's pending queries (OnQueryCanceled; the page gets
    // the failure -1) and removes it.
    virtual bool RemoveHandler(Handler* handler) = 0;
    // Cancels pending queries of `browser` (null: all) owned by `handler`
    // (null: any); OnQueryCanceled, and the page gets the failure -1.
    virtual void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) = 0;
    virtual int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) = 0;

    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) = 0;
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) = 0;
};

class CEF_EXPORT CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

    // Script contexts of `browser` (null: of every browser) that have the
    // page functions.
    virtual int GetContextCount(CefRefPtr<CefBrowser> browser) = 0;
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) = 0;
    // Drops the context's pending queries and tells the browser side.
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) = 0;
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message) = 0;
};
