// The page bridge: a WebKit web-process extension that gives every frame of
// every page the router's page functions (window.cefQuery and
// window.cefQueryCancel unless the client named them otherwise) and carries
// their calls and answers between the page and the client's view. It runs
// inside the sandboxed web process: it links nothing of the client's, trusts
// nothing the page passes beyond a string, a flag and two callbacks, and
// tells the view which frame and document really made each call (the
// messages: PageBridgeProtocol.h).
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "PageBridgeProtocol.h"

namespace {

namespace protocol = pagebridge;

// Holds one reference to each function that is set. Copying the struct copies the bare pointers
// without adding references, so of all copies just one may be passed to Release.
struct Callbacks {
    JSCValue* onSuccess = nullptr;
    JSCValue* onFailure = nullptr;
    bool persistent = false;
};

// One document's script context.
struct Document {
    guint64 id = 0;
    guint64 pageId = 0;
    guint64 frameKey = 0;
    // An owned reference, dropped in Forget.
    JSCContext* js = nullptr;
    // Incremented before use, so the first request gets id 1 and 0 is left for calls that were
    // rejected with an exception or whose document is gone.
    guint64 nextRequest = 0;
    // Queries sent to the view that may still be answered; an entry owns its callbacks'
    // references.
    std::map<guint64, Callbacks> pending;
};

// Lookup goes in two steps: a frame leads to its current context id, and that id to the document.
// Answers name a context, so they cannot reach a later document in the same frame, whereas scripts
// name a frame and run in whatever document it holds now.
struct Bridge {
    WebKitWebExtension* extension = nullptr;
    std::string queryName = "cefQuery";
    std::string cancelName = "cefQueryCancel";
    // Forms the low half of a context id, below the process id: process 5 with counter 1 gives 5 *
    // 2^32 + 1 = 21474836481.
    guint64 nextContext = 0;
    std::map<guint64, std::unique_ptr<Document>> documents;   // by context id
    std::map<guint64, guint64> frameDocument;                 // frame -> its current context id
};

// Created on first use and shared by all the handlers below. No lock guards it, so they must all
// run on one thread.
Bridge& State() {
    static Bridge bridge;
    return bridge;
}

// Clears the pointers after dropping them, so a repeated call on the same struct does nothing;
// another copy of it would still hold the old pointers.
void Release(Callbacks& callbacks) {
    if (callbacks.onSuccess) g_object_unref(callbacks.onSuccess);
    if (callbacks.onFailure) g_object_unref(callbacks.onFailure);
    callbacks = Callbacks{};
}

// Drops waiting queries without calling their onFailure. The frameDocument entry is left alone, so
// the caller must erase or overwrite it.
void Forget(guint64 contextId) {
    auto it = State().documents.find(contextId);
    if (it == State().documents.end()) return;
    for (auto& [id, callbacks] : it->second->pending) Release(callbacks);
    if (it->second->js) g_object_unref(it->second->js);
    State().documents.erase(it);
}

// The pointer is borrowed and stays valid until Forget removes that context; null means the
// document is gone.
Document* Find(guint64 contextId) {
    auto it = State().documents.find(contextId);
    return it == State().documents.end() ? nullptr : it->second.get();
}

template <class M>
void SendToView(const Document& doc, const M& m) {
    // The page is looked up by id for each message, because it may have been closed since the
    // document was made.
    WebKitWebPage* page = webkit_web_extension_get_page(State().extension, doc.pageId);
    WebKitUserMessage* message = webkit_user_message_new(M::kName, protocol::Parameters(m));
    if (!page) {
        // A new message has a floating reference that sending would take over. With no page to
        // send to, it is sunk and released here, or it would leak.
        g_object_ref_sink(message);
        g_object_unref(message);
        return;
    }
    // No reply callback is given: answers arrive as separate messages through OnViewMessage.
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void CallFailure(const Callbacks& callbacks, int code, const char* message) {
    if (!callbacks.onFailure) return;
    JSCValue* result = jsc_value_function_call(callbacks.onFailure, G_TYPE_INT, code, G_TYPE_STRING, message, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

// The caller owns the returned reference and must unref it.
JSCValue* Property(JSCValue* object, const char* name) { return jsc_value_object_get_property(object, name); }

// window.cefQuery({request, persistent, onSuccess, onFailure}) -> request id
int Query(JSCValue* argument, gpointer data) {
    // The function holds an id rather than a Document pointer, since a page can keep the function
    // after its document was forgotten; Find then returns null and the call yields 0.
    const guint64 contextId = *static_cast<guint64*>(data);
    Document* doc = Find(contextId);
    if (!doc) return 0;
    if (!argument || !jsc_value_is_object(argument)) {
        jsc_context_throw(doc->js, "cefQuery expects an object with a request string");
        return 0;
    }
    JSCValue* request = Property(argument, "request");
    if (!request || !jsc_value_is_string(request)) {
        if (request) g_object_unref(request);
        jsc_context_throw(doc->js, "cefQuery expects a request string");
        return 0;
    }
    Callbacks callbacks;
    JSCValue* persistent = Property(argument, "persistent");
    // Follows JavaScript truthiness, so 1 counts as true and a missing property as false.
    callbacks.persistent = persistent && jsc_value_to_boolean(persistent);
    if (persistent) g_object_unref(persistent);
    for (auto [name, slot] : {std::pair{"onSuccess", &callbacks.onSuccess}, std::pair{"onFailure", &callbacks.onFailure}}) {
        JSCValue* value = Property(argument, name);
        // A function's reference moves into the slot. Anything else is released and the slot stays
        // null, so both callbacks are optional.
        if (value && jsc_value_is_function(value)) *slot = value;
        else if (value) g_object_unref(value);
    }
    char* text = jsc_value_to_string(request);
    g_object_unref(request);
    // Taken before the limits are checked, so a refused query uses up an id too and the page still
    // gets a nonzero number back.
    const guint64 requestId = ++doc->nextRequest;
    // The length is counted in UTF-8 bytes, not characters; a text of exactly kMaxQueryBytes still
    // passes.
    if (!text || std::strlen(text) > protocol::kMaxQueryBytes) {
        // Refused here: it never crosses to the client.
        g_free(text);
        // Runs the page's onFailure before cefQuery has returned, so the page hears of the refusal
        // before it knows the id.
        CallFailure(callbacks, protocol::kCodeTooLarge, protocol::kTooLargeText);
        Release(callbacks);
        return static_cast<int>(requestId);
    }
    // Persistent queries keep their place after a successful answer, so they count towards this
    // limit until they fail or are cancelled.
    if (doc->pending.size() >= protocol::kMaxPendingQueries) {
        g_free(text);
        CallFailure(callbacks, protocol::kCodeTooLarge, protocol::kTooManyWaitingText);
        Release(callbacks);
        return static_cast<int>(requestId);
    }
    // The map entry takes over the callbacks' references, which is why this path does not call
    // Release as the refusals above do.
    doc->pending[requestId] = callbacks;
    SendToView(*doc, protocol::Query{doc->id, requestId, callbacks.persistent, State().queryName, text});
    g_free(text);
    return static_cast<int>(requestId);
}

// window.cefQueryCancel(id)
void Cancel(JSCValue* argument, gpointer data) {
    const guint64 contextId = *static_cast<guint64*>(data);
    Document* doc = Find(contextId);
    if (!doc || !argument || !jsc_value_is_number(argument)) return;
    // A negative number turns into a huge unsigned one, -1 into 2^64 - 1, which matches no waiting
    // query and is ignored below.
    const auto requestId = static_cast<guint64>(jsc_value_to_int32(argument));
    auto it = doc->pending.find(requestId);
    if (it == doc->pending.end()) return;
    // Neither callback is told of the cancellation. With the entry gone, an answer already on its
    // way is dropped in OnAnswer, and a second cancel sends nothing.
    Release(it->second);
    doc->pending.erase(it);
    SendToView(*doc, protocol::Cancel{doc->id, requestId, State().cancelName});
}

void InstallFunctions(Document& doc) {
    // Each function gets its own heap copy of the id, because each one's destroy notify deletes
    // the copy it was given.
    auto* queryData = new guint64(doc.id);
    JSCValue* query = jsc_value_new_function(doc.js, State().queryName.c_str(), G_CALLBACK(Query), queryData,
                                             [](gpointer p) { delete static_cast<guint64*>(p); }, G_TYPE_INT, 1,
                                             JSC_TYPE_VALUE);
    jsc_context_set_value(doc.js, State().queryName.c_str(), query);
    g_object_unref(query);
    auto* cancelData = new guint64(doc.id);
    JSCValue* cancel = jsc_value_new_function(doc.js, State().cancelName.c_str(), G_CALLBACK(Cancel), cancelData,
                                              [](gpointer p) { delete static_cast<guint64*>(p); }, G_TYPE_NONE, 1,
                                              JSC_TYPE_VALUE);
    jsc_context_set_value(doc.js, State().cancelName.c_str(), cancel);
    g_object_unref(cancel);
}

// A frame that is gone takes its document with it.
void OnFrameGone(gpointer data, GObject*) {
    // The key is copied out before its heap block is deleted; a weak reference notifies once, so
    // nothing else frees it.
    const guint64 frameKey = *static_cast<guint64*>(data);
    delete static_cast<guint64*>(data);
    auto it = State().frameDocument.find(frameKey);
    if (it == State().frameDocument.end()) return;
    Forget(it->second);
    State().frameDocument.erase(it);
}

// A frame's new document: its context gets the page functions before any of
// the document's own scripts run.
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const guint64 frameKey = webkit_frame_get_id(frame);
    auto old = State().frameDocument.find(frameKey);
    // The frame's entry survives navigation until OnFrameGone erases it, so the weak reference is
    // added just for a frame's first document.
    if (old != State().frameDocument.end()) Forget(old->second);
    else g_object_weak_ref(G_OBJECT(frame), OnFrameGone, new guint64(frameKey));

    auto doc = std::make_unique<Document>();
    // Unique across the web processes of one view, which may change on
    // navigation.
    doc->id = (static_cast<guint64>(getpid()) << 32) | ++State().nextContext;
    doc->pageId = webkit_web_page_get_id(page);
    doc->frameKey = frameKey;
    doc->js = webkit_frame_get_js_context_for_script_world(frame, world);
    InstallFunctions(*doc);

    std::string name;
    // If the evaluation gives no string, the name is reported as empty.
    if (JSCValue* value = jsc_context_evaluate(doc->js, "window.name", -1)) {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            name = text ? text : "";
            g_free(text);
        }
        g_object_unref(value);
    }
    const char* uri = webkit_frame_get_uri(frame);
    // Sent before the document's own scripts can run, so the view learns of this context before a
    // query names it.
    SendToView(*doc, protocol::Context{frameKey, doc->id, uri ? uri : "about:blank",
                                       bool(webkit_frame_is_main_frame(frame)), name});
    State().frameDocument[frameKey] = doc->id;
    State().documents[doc->id] = std::move(doc);
}

void OnAnswer(const protocol::Answer& answer) {
    Document* doc = Find(answer.context);
    if (!doc) return;
    auto it = doc->pending.find(answer.request);
    if (it == doc->pending.end()) return;
    Callbacks callbacks = it->second;
    // A failure ends any query, while a success ends just a non-persistent one; a persistent query
    // stays for further answers.
    const bool done = !answer.success || !callbacks.persistent;
    // Erased before the page's callback runs, so a callback that cancels the same id finds nothing
    // and the references are not released twice.
    if (done) doc->pending.erase(it);
    if (answer.success && callbacks.onSuccess) {
        JSCValue* result =
            jsc_value_function_call(callbacks.onSuccess, G_TYPE_STRING, answer.response.c_str(), G_TYPE_NONE);
        if (result) g_object_unref(result);
    } else if (!answer.success) {
        CallFailure(callbacks, answer.code, answer.message.c_str());
    }
    // Once the entry is erased, this local copy holds the remaining references; otherwise the map
    // still owns them.
    if (done) Release(callbacks);
}

void OnScript(const protocol::Script& script) {
    auto it = State().frameDocument.find(script.frame);
    Document* doc = it == State().frameDocument.end() ? nullptr : Find(it->second);
    if (!doc) return;
    // The url and line label the code in script errors. Lines start at 1, so 0 or a negative line
    // becomes 1 and 12 stays 12.
    JSCValue* result = jsc_context_evaluate_with_source_uri(doc->js, script.code.c_str(), -1,
                                                            script.url.empty() ? nullptr : script.url.c_str(),
                                                            static_cast<guint>(script.line > 0 ? script.line : 1));
    if (result) g_object_unref(result);
}

gboolean OnViewMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    // The message is tried as an answer, then as a script; FALSE leaves an unrecognised one to
    // other handlers.
    if (protocol::Answer answer; protocol::Read(name, parameters, answer)) OnAnswer(answer);
    else if (protocol::Script script; protocol::Read(name, parameters, script)) OnScript(script);
    else return FALSE;
    return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnViewMessage), nullptr);
}

}  // namespace

// WebKit finds this entry point by its exported name when it loads the extension, so the name and
// C linkage must stay.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* userData) {
    State().extension = extension;
    // The names are settled before the signals are connected, so that every document gets the same
    // ones. An empty name keeps its default.
    if (protocol::PageFunctions names; protocol::Read(const_cast<GVariant*>(userData), names)) {
        if (!names.query.empty()) State().queryName = names.query;
        if (!names.cancel.empty()) State().cancelName = names.cancel;
    }
    // The default script world is the one the page's own scripts run in; functions installed in
    // another world would be invisible to them.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
