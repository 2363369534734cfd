/*
 * Passes notices to one process-wide handler and keeps those that come before a handler exists.
 * RaiseNotice() prints and then goes through LogNotice(), which under the lock either queues the
 * text or picks the handler, so none is lost between the two. Handlers run outside the lock and
 * may therefore raise notices themselves.
 */
#include "PlatformNotice.h"

#include "PlatformNoticeRaise.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Notices {
    std::mutex lock;
    PLATFORM_NOTICE_HANDLER handler = nullptr;
    std::vector<std::string> early;   // raised before any handler was set
};

Notices& TheNotices() {
    static auto* notices = new Notices;   // usable during exit
    return *notices;
}

}  // namespace

void SetPlatformNoticeHandler(PLATFORM_NOTICE_HANDLER handler) {
    std::vector<std::string> early;
    {
        Notices& n = TheNotices();
        std::lock_guard guard(n.lock);
        n.handler = handler;
        // Swapping empties the queue, so early notices are delivered once, in the order raised.
        // Setting null leaves them queued.
        if (handler != nullptr) early.swap(n.early);
    }
    for (const std::string& text : early) handler(text.c_str());
}

namespace jov::platform {

void RaiseNotice(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    LogNotice(text);
}

void LogNotice(const std::string& text) {
    PLATFORM_NOTICE_HANDLER handler = nullptr;
    {
        Notices& n = TheNotices();
        std::lock_guard guard(n.lock);
        handler = n.handler;
        if (handler == nullptr) n.early.push_back(text);
    }
    if (handler != nullptr) handler(text.c_str());
}

}  // namespace jov::platform
