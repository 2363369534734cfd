// The message router, both sides. Messages between them:
//   page -> browser  "<query function>Msg":  [contextId, requestId, persistent, request]
//   page -> browser  "<cancel function>Msg": [contextId, requestId]  (requestId -1: the whole context)
//   browser -> page  "<query function>Msg":  [contextId, requestId, true, response]
//                                            [contextId, requestId, false, errorCode, errorMessage]
#include "Browser.h"
#include "PageBridgeProtocol.h"

namespace cefimpl {
namespace {

using pagebridge::kCodeBadText, pagebridge::kCodeNotTaken, pagebridge::kCodeTooLarge, pagebridge::kMaxQueryBytes,
    pagebridge::kNotTakenText, pagebridge::kTooLargeText, pagebridge::kTooManyWaitingText;

// Bytes of page queries on their way to the browser side, of every page of
// the process together. A page that sends large queries faster than the
// client handles them is refused past this, as one that keeps too many
// waiting is: each waits as wide text (four bytes a character), so 200 of
// 1 MiB would hold most of a gigabyte for seconds.
constexpr size_t kMaxWaitingQueryBytes = 16 * 1024 * 1024;
// Raised by ReserveWaitingBytes and lowered by the destructor of WaitingQueryMessage. It stays
// between zero and kMaxWaitingQueryBytes, which the subtraction in ReserveWaitingBytes relies on.
std::atomic<size_t> g_waitingQueryBytes{0};

// Claims room for a query, or returns false and changes nothing. With 15 MiB waiting, a query of 1
// MiB still fits and fills the limit exactly; one byte more is refused. After true, the bytes have
// to be handed to a WaitingQueryMessage, which gives them back.
bool ReserveWaitingBytes(size_t bytes) {
    size_t waiting = g_waitingQueryBytes.load();
    do {
        // Compares with the room that is left, because waiting + bytes could wrap around for a
        // huge size. When another thread changes the counter first, the exchange fails and reloads
        // `waiting`, so this test runs again on the new value.
        if (bytes > kMaxWaitingQueryBytes - waiting) return false;
    } while (!g_waitingQueryBytes.compare_exchange_weak(waiting, waiting + bytes));
    return true;
}

// A query's message to the browser side: its bytes count as waiting until the
// browser side has let go of it (handled, refused or dropped).
class WaitingQueryMessage : public CefProcessMessage {
public:
    // Does not reserve anything itself: the caller must already have reserved exactly `bytes`, or
    // the counter drifts.
    WaitingQueryMessage(CefRefPtr<CefProcessMessage> message, size_t bytes)
        : m_message(std::move(message)), m_bytes(bytes) {}
    // Gives the reservation back when the last reference to the message goes, so no path that
    // drops the message has to remember it.
    ~WaitingQueryMessage() override { g_waitingQueryBytes -= m_bytes; }
    bool IsValid() override { return m_message->IsValid(); }
    // The copy is a plain message without a share in the count, so one reservation is given back
    // once and not once per copy.
    CefRefPtr<CefProcessMessage> Copy() override { return m_message->Copy(); }
    CefString GetName() override { return m_message->GetName(); }
    CefRefPtr<CefListValue> GetArgumentList() override { return m_message->GetArgumentList(); }

private:
    CefRefPtr<CefProcessMessage> m_message;
    const size_t m_bytes;
};

// The UTF-8 size of wide text, counted without converting it; stops
// counting past `limit`.
size_t Utf8SizeUpTo(const std::wstring& text, size_t limit) {
    // Past the limit the result is a count that was cut short, good for comparing with `limit` and
    // nothing else: 1000 ASCII letters with a limit of 10 give 11.
    size_t bytes = 0;
    for (wchar_t c : text) {
        const auto u = static_cast<uint32_t>(c);
        // The thresholds are those of UTF-8: "A" counts 1, U+00E9 counts 2, U+20AC counts 3 and
        // U+1F600 counts 4.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
        if (bytes > limit) break;
    }
    return bytes;
}

// ---- browser side ------------------------------------------------------------------------

class BrowserRouter;

// What the browser side remembers of an open query. `id` is the key in RouterCore::pending and is
// what handlers see; contextId and requestId are the page's own numbers and go back to it with the
// answer.
struct PendingQuery {
    int64_t id = 0;
    int browserId = 0;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
    int contextId = 0;
    int requestId = 0;
    bool persistent = false;
    // The handler asked last, which is the one that took the query once OnQuery has returned true.
    // It is not owned, so RemoveHandler cancels a handler's queries before the pointer may go
    // stale.
    CefMessageRouterBrowserSide::Handler* handler = nullptr;
};

// State shared by a BrowserRouter and its callbacks: the router owns it, callbacks hold it weakly.
// It has no lock. Answers are moved to the UI thread before they touch it, so the router's methods
// must be called there too.
struct RouterCore {
    CefMessageRouterConfig config;
    std::string queryMessage, cancelMessage;
    // In the order they are asked. The pointers are not owned.
    std::vector<CefMessageRouterBrowserSide::Handler*> handlers;
    // A query is open exactly as long as it is in this map. Whoever erases the entry has settled
    // the query, and later answers find nothing.
    std::map<int64_t, PendingQuery> pending;
};

// Shared by all browser-side routers, so a query id is unique in the process. Counting from 1
// keeps it apart from the 0 of a PendingQuery that was never registered.
std::atomic<int64_t> g_nextQueryId{1};

// Needs q.frame to be set. Argument 3 is a string on success and a number on failure, so the
// receiver has to read the flag in argument 2 before it.
void SendToPage(const PendingQuery& q, const std::string& name, bool success, const CefString& response, int code,
                const CefString& message) {
    CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(name);
    CefRefPtr<CefListValue> args = msg->GetArgumentList();
    args->SetInt(0, q.contextId);
    args->SetInt(1, q.requestId);
    args->SetBool(2, success);
    if (success) {
        args->SetString(3, response);
    } else {
        args->SetInt(3, code);
        args->SetString(4, message);
    }
    q.frame->SendProcessMessage(PID_RENDERER, msg);
}

// Holds the query's id and a weak reference instead of the query itself. A client may therefore
// keep the callback longer than the query or the router lives; its answer is then logged and
// dropped.
class RouterCallback : public CefMessageRouterBrowserSide::Callback {
public:
    RouterCallback(std::weak_ptr<RouterCore> core, int64_t id) : m_core(std::move(core)), m_id(id) {}
    void Success(const CefString& response) override { Answer(true, response, 0, CefString()); }
    void Success(const void* data, size_t size) override {
        // A null pointer gives an empty answer, whatever `size` says.
        std::string bytes(static_cast<const char*>(data), data ? size : 0);
        Answer(true, CefString(bytes), 0, CefString());
    }
    void Failure(int errorCode, const CefString& errorMessage) override {
        Answer(false, CefString(), errorCode, errorMessage);
    }

private:
    // Takes its strings by value and captures copies, because the work may run after the caller's
    // strings and this callback are gone.
    void Answer(bool success, CefString response, int code, CefString message) {
        auto core = m_core;
        const int64_t id = m_id;
        RunOnUi([core, id, success, response, code, message] {
            auto c = core.lock();
            if (!c) {
                Log()->info("[cef]: an answer to a query of a router that is gone was dropped");
                return;
            }
            // The entry is missing after a cancel, after a failure, or after the first success of
            // a query that is not persistent.
            auto it = c->pending.find(id);
            if (it == c->pending.end()) {
                Log()->info("[cef]: an answer to a query that is no longer pending was dropped");
                return;
            }
            // Copied first, since the erase below destroys the entry that `it` points to.
            PendingQuery q = it->second;
            // A persistent query stays open for further successes, and a failure ends any query.
            // Success, Success, Failure on a persistent one sends three messages; a fourth call is
            // dropped.
            if (!success || !q.persistent) c->pending.erase(it);
            SendToPage(q, c->queryMessage, success, response, code, message);
        });
    }
    std::weak_ptr<RouterCore> m_core;
    int64_t m_id;
};

// Keeps the browser side's open queries. HandleQuery enters a query into the pending map; it
// leaves by an answer through RouterCallback, by CancelWhere, or at the end of HandleQuery when no
// handler took it.
class BrowserRouter : public CefMessageRouterBrowserSide {
public:
    explicit BrowserRouter(const CefMessageRouterConfig& config) : m_core(std::make_shared<RouterCore>()) {
        m_core->config = config;
        // PageRouter builds its names the same way, so both sides must be given the same function
        // names or their messages pass each other by. "cefQuery" gives "cefQueryMsg".
        m_core->queryMessage = config.js_query_function.ToString() + "Msg";
        m_core->cancelMessage = config.js_cancel_function.ToString() + "Msg";
    }

    // Refuses null and a handler that is already in the list. One added while a query is being
    // offered is not asked about that query, since HandleQuery walks a copy of the list.
    bool AddHandler(Handler* handler, bool first) override {
        if (!handler) return false;
        auto& hs = m_core->handlers;
        if (std::find(hs.begin(), hs.end(), handler) != hs.end()) return false;
        if (first) hs.insert(hs.begin(), handler);
        else hs.push_back(handler);
        return true;
    }
    bool RemoveHandler(Handler* handler) override {
        auto& hs = m_core->handlers;
        auto it = std::find(hs.begin(), hs.end(), handler);
        if (it == hs.end()) return false;
        // Runs while the handler is still registered, so it hears of each of its open queries
        // before it is let go. The pages are told as well, as they still wait for an answer.
        CancelWhere([handler](const PendingQuery& q) { return q.handler == handler; }, true);
        hs.erase(std::find(hs.begin(), hs.end(), handler));
        return true;
    }
    // A null browser matches queries of all browsers and a null handler those of all handlers;
    // with both null everything pending is cancelled.
    void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) override {
        const int bid = browser ? browser->GetIdentifier() : 0;
        CancelWhere([&](const PendingQuery& q) {
            return (bid == 0 || q.browserId == bid) && (!handler || q.handler == handler);
        }, true);
    }
    // Uses the same wildcards as CancelPending. Nothing is cancelled or changed.
    int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) override {
        const int bid = browser ? browser->GetIdentifier() : 0;
        int n = 0;
        for (auto& [id, q] : m_core->pending) {
            if ((bid == 0 || q.browserId == bid) && (!handler || q.handler == handler)) ++n;
        }
        return n;
    }
    // Handlers are told so that they can drop their work, but the page gets no message, as it is
    // going away with its browser.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
        if (!browser) return;
        const int bid = browser->GetIdentifier();
        CancelWhere([bid](const PendingQuery& q) { return q.browserId == bid; }, false);
    }
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) override { OnBeforeClose(browser); }
    void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override {
        if (!browser || !frame) return;
        const int bid = browser->GetIdentifier();
        const bool main = frame->IsMain();
        const CefString fid = frame->GetIdentifier();
        // A navigation of the main frame replaces the whole page, so the queries of its subframes
        // go too. A navigation of a subframe ends its own queries and leaves the others open.
        CancelWhere([&](const PendingQuery& q) {
            return q.browserId == bid && (main || q.frame->GetIdentifier() == fid);
        }, false);
    }
    // True means the message belonged to this router, even when the query in it was dropped or
    // refused. False leaves it for someone else, such as a second router with other function
    // names.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (!message || !browser || !frame) return false;
        const std::string name = message->GetName().ToString();
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        if (name == m_core->queryMessage) {
            const int contextId = args->GetInt(0);
            // Judged by the document that sent it: once that document is
            // gone (its frame committed another one meanwhile), the frame's
            // address is no longer the sender's.
            if (!IsCurrentDocument(frame, contextId)) {
                Log()->info("[cef]: a query of a document that is gone was dropped");
                return true;
            }
            // Serves as the address for a refusal. It is never entered into the pending map, so
            // handlers hear neither the query nor a cancel for it.
            PendingQuery refused;
            refused.browserId = browser->GetIdentifier();
            refused.browser = browser;
            refused.frame = frame;
            refused.contextId = contextId;
            refused.requestId = args->GetInt(1);
            if (ShowsFailingUrl(frame)) {
                // Handlers would read the failed address as the sender's.
                SendToPage(refused, m_core->queryMessage, false, CefString(), kCodeNotTaken, kNotTakenText);
                return true;
            }
            const CefString request = args->GetString(3);
            // Counted here on the text as it arrived, so the limit holds for what handlers get,
            // independent of the check on the page side. A query of exactly kMaxQueryBytes passes.
            if (Utf8SizeUpTo(request.str(), kMaxQueryBytes) > kMaxQueryBytes) {
                Log()->warn("[cef]: a query of more than {} bytes was refused", kMaxQueryBytes);
                SendToPage(refused, m_core->queryMessage, false, CefString(), kCodeTooLarge, kTooLargeText);
                return true;
            }
            HandleQuery(browser, frame, contextId, args->GetInt(1), args->GetBool(2), request);
            return true;
        }
        if (name == m_core->cancelMessage) {
            const int contextId = args->GetInt(0), requestId = args->GetInt(1);
            const int bid = browser->GetIdentifier();
            // The page forgot the request before it sent this, so it is not told again. Its
            // request ids start at 1 and cannot be mistaken for the -1 that means the whole
            // context. An id that was answered meanwhile matches nothing.
            CancelWhere([&](const PendingQuery& q) {
                return q.browserId == bid && q.contextId == contextId && (requestId == -1 || q.requestId == requestId);
            }, false);
            return true;
        }
        return false;
    }

private:
    // Offers the query to the handlers in order until one returns true; from then on that handler
    // answers through the callback, now or later. When none takes it, the page receives a failure.
    void HandleQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int contextId, int requestId,
                     bool persistent, const CefString& request) {
        PendingQuery q;
        q.id = g_nextQueryId++;
        q.browserId = browser->GetIdentifier();
        q.browser = browser;
        q.frame = frame;
        q.contextId = contextId;
        q.requestId = requestId;
        q.persistent = persistent;
        // Keeps the state alive if a handler lets go of the router inside OnQuery; the rest of the
        // function uses this reference and not m_core.
        auto core = m_core;
        // Registered before a handler is asked, because a handler may answer from inside OnQuery
        // and the callback finds the query by its id.
        core->pending[q.id] = q;
        CefRefPtr<Callback> callback = new RouterCallback(core, q.id);
        const auto handlers = core->handlers;   // a handler may add or remove handlers
        for (Handler* h : handlers) {
            // A handler that an earlier one removed during this loop is skipped: it is still in
            // the copy, but its pointer may no longer be valid.
            if (std::find(core->handlers.begin(), core->handlers.end(), h) == core->handlers.end()) continue;
            auto it = core->pending.find(q.id);
            // Set ahead of the call, so a cancel that arrives during OnQuery reaches this handler.
            // The entry is looked up anew each time because the handler before may have answered
            // the query.
            if (it != core->pending.end()) it->second.handler = h;
            if (h->OnQuery(browser, frame, q.id, request, persistent, callback)) return;
        }
        auto it = core->pending.find(q.id);
        if (it == core->pending.end()) return;   // answered although not taken
        core->pending.erase(it);
        SendToPage(q, core->queryMessage, false, CefString(), kCodeNotTaken, kNotTakenText);
    }

    // Cancels matching queries: their handlers hear OnQueryCanceled; with
    // `tellPage` the page receives a failure too.
    void CancelWhere(const std::function<bool(const PendingQuery&)>& match, bool tellPage) {
        // Matches are first taken out of the map and told afterwards. OnQueryCanceled is client
        // code that may answer, cancel or remove handlers, which would change the map under a
        // running loop. An answer given from there finds no entry and is dropped.
        std::vector<PendingQuery> cancelled;
        for (auto it = m_core->pending.begin(); it != m_core->pending.end();) {
            if (match(it->second)) {
                cancelled.push_back(it->second);
                it = m_core->pending.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& q : cancelled) {
            if (q.handler) q.handler->OnQueryCanceled(q.browser, q.frame, q.id);
            if (tellPage) SendToPage(q, m_core->queryMessage, false, CefString(), kCodeNotTaken, kNotTakenText);
        }
    }

    std::shared_ptr<RouterCore> m_core;
};

// ---- page side ------------------------------------------------------------------------------

struct PageRequest {
    int browserId = 0;
    bool persistent = false;
    // Called with the request id, the success flag, the response, the error code and the error
    // message. For a persistent request it may be called several times.
    QueryAnswer answer;
};

// State shared by a PageRouter and the functions it installs in pages. The mutex guards the three
// maps and nextRequestId; the names are set in the constructor and read without it. Answers and
// sends happen after the lock is released.
struct PageCore {
    CefMessageRouterConfig config;
    std::string queryFunction, cancelFunction, queryMessage, cancelMessage;
    std::mutex mutex;
    // A request is listed while the page waits for it. The inner map may be empty once all are
    // answered, and goes away with its context.
    std::map<int, std::map<int, PageRequest>> requests;   // context id -> request id -> request
    std::map<int, int> contextBrowser;                    // context id -> browser id
    // Also marks a context as alive: without an entry here the installed functions do nothing.
    std::map<int, CefRefPtr<CefFrame>> contextFrame;
    // Counts across all contexts of the router. It starts at 1 because the query function returns
    // 0 for a query that was not accepted.
    int nextRequestId = 1;
};

class PageRouter : public CefMessageRouterRendererSide {
public:
    explicit PageRouter(const CefMessageRouterConfig& config) : m_core(std::make_shared<PageCore>()) {
        m_core->config = config;
        m_core->queryFunction = config.js_query_function.ToString();
        m_core->cancelFunction = config.js_cancel_function.ToString();
        m_core->queryMessage = m_core->queryFunction + "Msg";
        m_core->cancelMessage = m_core->cancelFunction + "Msg";
    }

    int GetContextCount(CefRefPtr<CefBrowser> browser) override {
        std::lock_guard l(m_core->mutex);
        if (!browser) return static_cast<int>(m_core->contextBrowser.size());
        int n = 0;
        for (auto& [ctx, bid] : m_core->contextBrowser) n += bid == browser->GetIdentifier() ? 1 : 0;
        return n;
    }

    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override {
        // A context of another implementation has no way to install functions, so it is left alone
        // and not counted.
        auto* impl = dynamic_cast<V8ContextImpl*>(context.get());
        if (!impl || !browser || !frame) return;
        const int contextId = impl->Id();
        {
            // Filled in before the functions are installed, as a query from a context without an
            // entry is turned away.
            std::lock_guard l(m_core->mutex);
            m_core->contextBrowser[contextId] = browser->GetIdentifier();
            m_core->contextFrame[contextId] = frame;
        }
        // The installed functions may outlive the router. A weak reference lets them notice: a
        // query then returns 0 and a cancel does nothing.
        std::weak_ptr<PageCore> weak = m_core;
        const int browserId = browser->GetIdentifier();
        // Returns the request id, or 0 when the router or the context is gone. A refused query
        // still gets an id, and its failure arrives through `answer` like any other.
        impl->InstallQuery(m_core->queryFunction, [weak, contextId, browserId](const std::string& request,
                                                                              bool persistent, QueryAnswer answer) {
            auto core = weak.lock();
            if (!core) return 0;
            if (request.size() > kMaxQueryBytes) {
                // Refused before it is read, converted or copied any further.
                Log()->warn("[cef]: a page query of {} bytes was refused (more than {})", request.size(),
                            kMaxQueryBytes);
                int requestId;
                {
                    std::lock_guard l(core->mutex);
                    if (core->contextFrame.find(contextId) == core->contextFrame.end()) return 0;
                    requestId = core->nextRequestId++;
                }
                // This request is not entered in `requests`, so no cancel and no message from the
                // browser side can find it; the posted failure is its one answer.
                PostUi([answer, requestId] {
                    answer(requestId, false, std::string(), kCodeTooLarge, kTooLargeText);
                });
                return requestId;
            }
            CefRefPtr<CefFrame> frame;
            int requestId;
            {
                std::lock_guard l(core->mutex);
                auto f = core->contextFrame.find(contextId);
                if (f == core->contextFrame.end()) return 0;
                // A counted reference, so the frame stays usable after the lock is released even
                // if the context is released meanwhile.
                frame = f->second;
                requestId = core->nextRequestId++;
            }
            // Checked ahead of the reservation, so this refusal has no bytes to give back.
            if (!IsValidUtf8(request)) {
                Log()->warn("[cef]: a page query whose text is not UTF-8 was refused");
                PostUi([answer, requestId] {
                    answer(requestId, false, std::string(), kCodeBadText, pagebridge::kBadTextText);
                });
                return requestId;
            }
            // After this succeeds the bytes are claimed, and the message created below takes them
            // over. A return added in between would have to give them back.
            if (!ReserveWaitingBytes(request.size())) {
                Log()->warn("[cef]: a page query of {} bytes was refused: {} bytes of queries are already waiting",
                            request.size(), g_waitingQueryBytes.load());
                PostUi([answer, requestId] {
                    answer(requestId, false, std::string(), kCodeTooLarge, kTooManyWaitingText);
                });
                return requestId;
            }
            {
                std::lock_guard l(core->mutex);
                // Listed before the message is sent, because the answer may come back before this
                // function returns and would be dropped if the request were unknown.
                core->requests[contextId][requestId] = PageRequest{browserId, persistent, answer};
            }
            CefRefPtr<CefProcessMessage> msg =
                new WaitingQueryMessage(CefProcessMessage::Create(core->queryMessage), request.size());
            CefRefPtr<CefListValue> args = msg->GetArgumentList();
            args->SetInt(0, contextId);
            args->SetInt(1, requestId);
            args->SetBool(2, persistent);
            args->SetString(3, CefString(request));
            frame->SendProcessMessage(PID_BROWSER, msg);
            return requestId;
        });
        // An id that is unknown, already answered or already cancelled sends nothing.
        impl->InstallCancel(m_core->cancelFunction, [weak, contextId](int requestId) {
            auto core = weak.lock();
            if (!core) return;
            CefRefPtr<CefFrame> frame;
            {
                std::lock_guard l(core->mutex);
                auto f = core->contextFrame.find(contextId);
                auto r = core->requests.find(contextId);
                // Finding and removing the request is one step under the lock, so of a cancel and
                // a final answer that race, one wins. An answer that comes later is dropped and
                // the page hears no more of it.
                if (f == core->contextFrame.end() || r == core->requests.end() || !r->second.erase(requestId)) return;
                frame = f->second;
            }
            CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(core->cancelMessage);
            msg->GetArgumentList()->SetInt(0, contextId);
            msg->GetArgumentList()->SetInt(1, requestId);
            frame->SendProcessMessage(PID_BROWSER, msg);
        });
    }

    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override {
        auto* impl = dynamic_cast<V8ContextImpl*>(context.get());
        if (!impl) return;
        const int contextId = impl->Id();
        bool hadRequests = false;
        CefRefPtr<CefFrame> owner;
        {
            std::lock_guard l(m_core->mutex);
            auto r = m_core->requests.find(contextId);
            if (r != m_core->requests.end()) {
                // Asks whether requests are left and not just whether the context is listed, since
                // a context whose queries were all answered keeps an empty map.
                hadRequests = !r->second.empty();
                m_core->requests.erase(r);
            }
            auto f = m_core->contextFrame.find(contextId);
            if (f != m_core->contextFrame.end()) {
                owner = f->second;
                m_core->contextFrame.erase(f);
            }
            m_core->contextBrowser.erase(contextId);
        }
        // By now the context is out of the maps, so a call that comes in before the functions are
        // removed gets 0 and leaves nothing behind.
        impl->RemoveFunction(m_core->queryFunction);
        impl->RemoveFunction(m_core->cancelFunction);
        // One message with request id -1 cancels everything the context had open. Without it
        // handlers would go on working for a page that is gone.
        if (hadRequests && owner) {
            CefRefPtr<CefProcessMessage> msg = CefProcessMessage::Create(m_core->cancelMessage);
            msg->GetArgumentList()->SetInt(0, contextId);
            msg->GetArgumentList()->SetInt(1, -1);
            owner->SendProcessMessage(PID_BROWSER, msg);
        }
    }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        if (!message || message->GetName().ToString() != m_core->queryMessage) return false;
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        const int contextId = args->GetInt(0), requestId = args->GetInt(1);
        const bool success = args->GetBool(2);
        QueryAnswer answer;
        {
            std::lock_guard l(m_core->mutex);
            auto c = m_core->requests.find(contextId);
            if (c == m_core->requests.end()) {
                Log()->info("[cef]: an answer for a page that is gone was dropped");
                return true;
            }
            auto r = c->second.find(requestId);
            if (r == c->second.end()) {
                Log()->info("[cef]: an answer to a query the page no longer waits for was dropped");
                return true;
            }
            // Copied so that it can run after the lock is released. The page may send or cancel a
            // query from inside its answer, which takes the same mutex and would deadlock.
            answer = r->second.answer;
            // The same condition as in RouterCallback::Answer, so both sides forget a request at
            // the same message.
            if (!success || !r->second.persistent) c->second.erase(r);
        }
        if (success) answer(requestId, true, args->GetString(3).ToString(), 0, std::string());
        else answer(requestId, false, std::string(), args->GetInt(3), args->GetString(4).ToString());
        return true;
    }

private:
    std::shared_ptr<PageCore> m_core;
};

}  // namespace
}  // namespace cefimpl

CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig& config) {
    return new cefimpl::BrowserRouter(config);
}

namespace cefimpl {
namespace {
std::mutex g_namesMutex;
// The query function's name, then the cancel function's. These defaults hold until the first
// page-side router is created.
std::pair<std::string, std::string> g_pageFunctions{"cefQuery", "cefQueryCancel"};
}  // namespace

// Returns a copy taken under the lock, so the caller may keep it while another router changes the
// names.
std::pair<std::string, std::string> PageFunctionNames() {
    std::lock_guard l(g_namesMutex);
    return g_pageFunctions;
}
}  // namespace cefimpl

// The names are held once for the process: a later router with another config replaces them for
// PageFunctionNames, while routers that already exist keep their own.
CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config) {
    {
        // Pages on the desktop get these names from their first document on.
        std::lock_guard l(cefimpl::g_namesMutex);
        cefimpl::g_pageFunctions = {config.js_query_function.ToString(), config.js_cancel_function.ToString()};
    }
    return new cefimpl::PageRouter(config);
}
