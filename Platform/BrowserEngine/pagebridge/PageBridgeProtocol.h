// What the page bridge (the web-process extension) and the client's view say
// to each other, and the bounds both keep. GLib only: the extension links
// nothing of the client's. A message is a WebKit user message named kName
// whose parameters, of kType, only Parameters() writes and Read() reads; a
// message of another name or type is refused.
//   page -> view  Context  a frame's new document (its script context) is there
//                 Query    a page function's query of that document
//                 Cancel   the page cancelled one of its queries
//   view -> page  Answer   the client's answer to a query
//                 Script   a script to run in a frame's document
// PageFunctions, the names of the page functions, is the extension's
// initialization data.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>

namespace pagebridge {

// Codes a page's onFailure gets from the router on either side.
constexpr int kCodeNotTaken = -1;   // no handler took it, or it was cancelled
constexpr int kCodeBadText = -2;
constexpr int kCodeTooLarge = -3;   // too large, or too many waiting
constexpr char kNotTakenText[] = "The query has been canceled";
constexpr char kBadTextText[] = "The query text is not valid UTF-8";
constexpr char kTooLargeText[] = "The query is too large";
constexpr char kTooManyWaitingText[] = "Too many queries are waiting for the client";

// Far above any real request; a page cannot make the client convert, copy or
// log tens of megabytes.
constexpr size_t kMaxQueryBytes = 1024 * 1024;
// Queries one document keeps waiting, on each side: the client leaves the
// requests it acts on unanswered, so a page keeps one per click; far above
// what a person clicks, far below what a page calling in a loop makes.
constexpr size_t kMaxPendingQueries = 16384;

struct PageFunctions {
    static constexpr char kType[] = "(ss)";
    std::string query, cancel;
    auto Fields() { return std::tie(query, cancel); }
};
struct Context {
    static constexpr char kName[] = "jov.context", kType[] = "(ttsbs)";
    guint64 frame = 0, context = 0;
    std::string url;
    bool main = false;
    std::string frameName;
    auto Fields() { return std::tie(frame, context, url, main, frameName); }
};
struct Query {
    static constexpr char kName[] = "jov.query", kType[] = "(ttbss)";
    guint64 context = 0, request = 0;
    bool persistent = false;
    std::string function, text;
    auto Fields() { return std::tie(context, request, persistent, function, text); }
};
struct Cancel {
    static constexpr char kName[] = "jov.cancel", kType[] = "(tts)";
    guint64 context = 0, request = 0;
    std::string function;
    auto Fields() { return std::tie(context, request, function); }
};
struct Answer {
    static constexpr char kName[] = "jov.answer", kType[] = "(ttbsis)";
    guint64 context = 0, request = 0;
    bool success = false;
    std::string response;
    gint32 code = 0;
    std::string message;
    auto Fields() { return std::tie(context, request, success, response, code, message); }
};
struct Script {
    static constexpr char kName[] = "jov.script", kType[] = "(tssi)";
    guint64 frame = 0;
    std::string code, url;
    gint32 line = 0;
    auto Fields() { return std::tie(frame, code, url, line); }
};

namespace detail {
inline GVariant* Value(guint64 v) { return g_variant_new_uint64(v); }
inline GVariant* Value(gint32 v) { return g_variant_new_int32(v); }
inline GVariant* Value(bool v) { return g_variant_new_boolean(v); }
inline GVariant* Value(const std::string& v) { return g_variant_new_string(v.c_str()); }
inline void Get(GVariant* v, guint64& out) { out = g_variant_get_uint64(v); }
inline void Get(GVariant* v, gint32& out) { out = g_variant_get_int32(v); }
inline void Get(GVariant* v, bool& out) { out = g_variant_get_boolean(v); }
inline void Get(GVariant* v, std::string& out) { out = g_variant_get_string(v, nullptr); }
}  // namespace detail

// A message's parameters (a floating reference).
template <class M>
GVariant* Parameters(const M& m) {
    return std::apply([](const auto&... field) {
        GVariant* children[] = {detail::Value(field)...};
        return g_variant_new_tuple(children, sizeof...(field));
    }, const_cast<M&>(m).Fields());
}

// Reads parameters of M's type into `out`; false, and `out` untouched, for any other.
template <class M>
bool Read(GVariant* parameters, M& out) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(M::kType))) return false;
    std::apply([parameters](auto&... field) {
        gsize i = 0;
        const auto get = [&](auto& f) {
            GVariant* child = g_variant_get_child_value(parameters, i++);
            detail::Get(child, f);
            g_variant_unref(child);
        };
        (get(field), ...);
    }, out.Fields());
    return true;
}

// Reads the message `name` as an M; false when it is another message.
template <class M>
bool Read(const char* name, GVariant* parameters, M& out) {
    return name && std::strcmp(name, M::kName) == 0 && Read(parameters, out);
}

}  // namespace pagebridge
