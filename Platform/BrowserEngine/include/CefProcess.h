// The engine's life in a process: sub-process entry, initialisation, the UI
// thread's message loop and shut-down.
//
//   CefMainArgs args(instance);
//   int code = CefExecuteProcess(args, app, nullptr);
//   if (code >= 0) return code;                   // an engine sub-process
//   CefRegisterRendererApp(rendererApp);          // this platform only
//   CefInitialize(args, settings, app, nullptr);  // this thread becomes TID_UI
//   ... create browsers ...
//   CefRunMessageLoop();                          // until CefQuitMessageLoop
//   CefShutdown();
#pragma once

#include <string>

#include "CefApp.h"
#include "CefBase.h"
#include "CefTypes.h"

// A command line with the switch "type" (any value) is an engine sub-process:
// returns 0 at once, touching nothing else (the renderer runs inside the
// browser process here, so a sub-process has nothing left to do). Without
// "type" returns -1 (the browser process goes on). The application object is
// not called in either case.
CEF_EXPORT int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windowsSandboxInfo);

// Starts the engine; the calling thread becomes the UI thread (TID_UI).
// Builds the global command line from `args`, lets the application add
// switches (OnBeforeCommandLineProcessing with an empty process type),
// creates the global request context (cache_path) and posts
// OnContextInitialized. False when the engine already runs or `args` carries
// the switch "type".
CEF_EXPORT bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                              void* windowsSandboxInfo);

// Runs the UI thread's loop (GetMessageW/DispatchMessageW, so every window
// of the thread is served) until WM_QUIT, which CefQuitMessageLoop or
// PostQuitMessage puts in the queue. Only on the UI thread.
CEF_EXPORT void CefRunMessageLoop();
// Ends CefRunMessageLoop; from any thread (posted to the UI thread).
CEF_EXPORT void CefQuitMessageLoop();
// Handles what is waiting in the UI thread's queue, without blocking.
CEF_EXPORT void CefDoMessageLoopWork();

// Ends the engine, on the UI thread, after the loop. Browsers still open are
// closed first (their close sequence runs, with a warning in the log); loads
// and downloads are cancelled and every engine thread has returned before
// this returns. CefInitialize may be called again afterwards.
CEF_EXPORT void CefShutdown();

// This platform only: the application object of the renderer (the one a
// renderer sub-process would give CefExecuteProcess). The renderer runs in
// the browser process, so its render-process handler is given here, before
// or after CefInitialize, on the UI thread (or before CefInitialize on any
// thread); it applies to browsers created afterwards and stays registered
// until CefShutdown (register it again for the next CefInitialize).
// OnWebKitInitialized runs once, before the first page. Without it pages
// have no "cefQuery". A null app removes it.
CEF_EXPORT void CefRegisterRendererApp(CefRefPtr<CefApp> rendererApp);

// True between a successful CefInitialize and CefShutdown.
CEF_EXPORT bool CefIsInitialized();

// This platform only: what shows pages on the desktop (WebKit) is a module
// of the engine's own, loaded when first needed (the first browser whose
// window is on the desktop, or a cookie manager's call on the desktop's UI
// thread), so a program that starts with a window of its own shows it
// without loading WebKit. Without it (a file missing or broken) browsers
// stay headless and the log says why.
//
// Loads it now (or waits for a load under way): true when it is loaded and
// every symbol it needs is bound. Else false, with the dynamic loader's
// reason in *error when error is given. A process tries once. Any thread.
CEF_EXPORT bool CefLoadPageEngine(std::string* error);
