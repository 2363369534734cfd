// Tasks and engine threads. CefPostTask works from any thread once the engine
// is initialised (false before CefInitialize and after CefShutdown); tasks of
// one thread run in the order posted. TID_UI tasks run inside the UI thread's
// message loop (CefRunMessageLoop, or any modal loop that dispatches
// messages), through a message-only window of the engine.
#pragma once

#include <cstdint>
#include <functional>

#include "CefBase.h"
#include "CefTypes.h"

class CEF_EXPORT CefTask : public virtual CefBaseRefCounted {
public:
    virtual void Execute() = 0;
};

// A task that runs a function object.
CEF_EXPORT CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> closure);

CEF_EXPORT bool CefCurrentlyOn(CefThreadId threadId);
CEF_EXPORT bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);
CEF_EXPORT bool CefPostDelayedTask(CefThreadId threadId, CefRefPtr<CefTask> task, int64_t delayMs);
// Conveniences for function objects.
CEF_EXPORT bool CefPostTask(CefThreadId threadId, std::function<void()> closure);
CEF_EXPORT bool CefPostDelayedTask(CefThreadId threadId, std::function<void()> closure, int64_t delayMs);

// The C forms of the two calls (1 for true, 0 for false).
CEF_EXPORT int cef_currently_on(CefThreadId threadId);
CEF_EXPORT int cef_post_task(CefThreadId threadId, CefRefPtr<CefTask> task);
