// For tests only: the loaded page of a browser, played by the test.
//
// The engine is headless: documents are really fetched, but no script runs.
// A test acts as the page through CefTestPage (issue a "cefQuery", open a
// popup, change the title, ask for full screen, start a download, press a
// key, open the context menu, drag a link, show a dialog) and reads what the
// engine recorded (load results, answers to queries, scripts the client ran
// with CefFrame::ExecuteJavaScript, dialogs).
//
// Threads: every action is carried out on the UI thread. Called on the UI
// thread it runs at once (the client's handlers are called before it
// returns); called on another thread it is posted there and the call waits
// until the UI thread has done it (so the UI thread must be running its loop
// or a WaitUntil). What follows an action asynchronously (loads, answers of
// the browser side) is waited for with the Wait helpers, which never sleep:
// on the UI thread they dispatch its messages until the condition holds,
// elsewhere they wake at every engine event.
//
//   CefRefPtr<CefTestPage> page = CefTestPage::Of(browser);
//   ASSERT_TRUE(page->WaitForLoadEnd(1));
//   int id = page->Query("ping");
//   ASSERT_TRUE(page->WaitForAnswers(1));
//   EXPECT_EQ(page->Answers()[0].response, "pong");
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefDragHandler.h"
#include "CefJSDialogHandler.h"
#include "CefTypes.h"

// One answer a page query received (onSuccess or onFailure).
struct CefTestQueryAnswer {
    int queryId = 0;             // the id cefQuery returned
    bool success = false;
    std::string response;        // onSuccess's text (UTF-8)
    int errorCode = 0;           // onFailure's code
    std::string errorMessage;    // onFailure's text (UTF-8)
};

// One script dialog the page showed.
struct CefTestDialog {
    JSDialogType type = JSDIALOGTYPE_ALERT;
    std::string message;
    bool answered = false;
    bool accepted = false;
    std::string userInput;
};

// One download the page started, as it ended (of either downloader).
struct CefTestDownload {
    std::string url;
    std::string suggestedName;   // as the download handler was offered it
    std::string path;            // the file written ("" unless complete)
    std::string outcome;         // "complete", "canceled", "interrupted", or
                                 // "refused" (it never got to the handler's path)
};

// One navigation result of the main frame, in order.
struct CefTestLoadResult {
    std::string url;
    bool ok = false;             // OnLoadEnd (true) or OnLoadError (false)
    int httpStatus = 0;          // OnLoadEnd's status
    int errorCode = 0;           // OnLoadError's code
};

class CEF_EXPORT CefTestPage : public virtual CefBaseRefCounted {
public:
    // The page of a browser of this engine (null for null).
    static CefRefPtr<CefTestPage> Of(CefRefPtr<CefBrowser> browser);
    // Every browser that is created and not yet closed (after OnAfterCreated,
    // before OnBeforeClose), in creation order. Any thread.
    static std::vector<CefRefPtr<CefBrowser>> Browsers();
    // True once `condition` holds (checked at once and after every engine
    // event); false after `timeoutMs`, or when a WM_QUIT is met on the UI
    // thread (it is put back in the queue for the loop it belongs to).
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;

    // ---- what the main frame loaded ----
    virtual std::vector<CefTestLoadResult> Loads() = 0;
    virtual bool WaitForLoads(size_t count, int timeoutMs = 10000) = 0;   // until Loads().size() >= count
    virtual bool WaitForLoadEnd(int okCount = 1, int timeoutMs = 10000) = 0;   // successful loads
    virtual bool IsLoading() = 0;
    virtual std::string Url() = 0;        // the document's address
    virtual std::string Title() = 0;      // the document's title as last reported
    virtual std::string Content() = 0;    // the document's bytes (capped at 32 MiB)

    // ---- scripts the client ran (ExecuteJavaScript), per frame, oldest first ----
    // frameName empty: the main frame.
    virtual std::vector<std::string> ExecutedScripts(const std::string& frameName = std::string()) = 0;

    // ---- message router page functions ----
    // Calls cefQuery in the frame's current document. Returns the query id
    // (> 0), or 0 when the document has no such function (no renderer-side
    // router, or no document yet). `requestUtf8` is the page's text as bytes;
    // bytes that are not valid UTF-8 make the query fail (code -2).
    virtual int Query(const std::string& requestUtf8, bool persistent = false,
                      const std::string& frameName = std::string()) = 0;
    // Calls cefQueryCancel; false when the document has no such function.
    virtual bool CancelQuery(int queryId, const std::string& frameName = std::string()) = 0;
    virtual std::vector<CefTestQueryAnswer> Answers() = 0;
    virtual bool WaitForAnswers(size_t count, int timeoutMs = 10000) = 0;

    // ---- page actions ----
    // A link click in the main frame (a navigation with a user gesture).
    virtual void ClickLink(const std::string& url) = 0;
    // window.open(url, targetName): OnBeforePopup; a popup browser unless cancelled.
    virtual void OpenPopup(const std::string& url, const std::string& targetName = std::string()) = 0;
    // A link opened in a new tab (middle click): OnOpenURLFromTab, then as a
    // popup unless cancelled.
    virtual void OpenLinkInNewTab(const std::string& url) = 0;
    // document.title = title: OnTitleChange.
    virtual void SetTitle(const std::string& title) = 0;
    // requestFullscreen() / exitFullscreen(): OnFullscreenModeChange.
    virtual void RequestFullscreen(bool fullscreen) = 0;
    // A download link: the download handler's sequence (see CefDownloadHandler.h).
    virtual void StartDownload(const std::string& url) = 0;
    // Every download of this browser that has ended, oldest first (on the
    // desktop too: the page engine's own downloads are recorded alike).
    virtual std::vector<CefTestDownload> Downloads() = 0;
    // A key typed while the browser has focus. True when the page received
    // it (OnPreKeyEvent did not consume it).
    virtual bool PressKey(const CefKeyEvent& event) = 0;
    // A right click (on a link when linkUrl is given). Returns the labels of
    // the menu shown, empty when no menu is shown.
    virtual std::vector<std::string> OpenContextMenu(int x, int y, const std::string& linkUrl = std::string()) = 0;
    // A link dragged over the browser. True when the drag goes on (the drag
    // handler did not cancel it).
    virtual bool DragLink(const std::string& url, DragOperationsMask allowed = DRAG_OPERATION_EVERY) = 0;
    // alert/confirm/prompt: OnJSDialog, else the engine's own answer.
    virtual void ShowDialog(JSDialogType type, const std::string& message,
                            const std::string& defaultPrompt = std::string()) = 0;
    virtual std::vector<CefTestDialog> Dialogs() = 0;
    // The page asks before it is unloaded (empty: it does not ask).
    virtual void SetBeforeUnloadMessage(const std::string& message) = 0;
    // An <iframe name=...> with its own document (loaded like any address).
    virtual void AddFrame(const std::string& name, const std::string& url) = 0;
    // The renderer ends: OnRenderProcessTerminated; script contexts released.
    virtual void TerminateRenderer() = 0;
    // Focus as the engine keeps it (CefBrowserHost::SetFocus).
    virtual bool HasFocus() = 0;
};
