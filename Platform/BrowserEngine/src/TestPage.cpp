// The page side of browsers, for tests.
#include "TestPageImpl.h"

#include "windows.h"

namespace cefimpl {

namespace {

// Carries the client's answer to a dialog back to the page. Only the first Continue counts; the
// atomic exchange makes later calls return without effect, whichever thread they come from.
class DialogCallback : public CefJSDialogCallback {
public:
    DialogCallback(CefRefPtr<TestPageImpl> page, std::function<void(bool, const std::string&)> done)
        : m_page(page), m_done(std::move(done)) {}
    void Continue(bool success, const CefString& userInput) override {
        if (m_answered.exchange(true)) return;
        // Copied so that the lambda does not depend on this callback object, which the client may
        // release right after Continue.
        auto done = m_done;
        const std::string input = userInput.ToString();
        RunOnUi([done, success, input] { done(success, input); });
    }

private:
    CefRefPtr<TestPageImpl> m_page;
    std::function<void(bool, const std::string&)> m_done;
    std::atomic<bool> m_answered{false};
};

}  // namespace

TestPageImpl::TestPageImpl(CefRefPtr<BrowserImpl> browser) : m_browser(browser), m_browserId(browser->GetIdentifier()) {}

// The reference is taken under the lock, so the browser stays valid for the caller even if
// OnBrowserClosed clears m_browser meanwhile. Null after closing.
CefRefPtr<BrowserImpl> TestPageImpl::Browser() {
    std::lock_guard l(m_mutex);
    return m_browser;
}

void TestPageImpl::OnBrowserClosed() {
    CefRefPtr<BrowserImpl> browser;
    {
        std::lock_guard l(m_mutex);
        // Swapped into a local so that the reference is dropped at the end of the function, after
        // the lock is released; a destructor started by it then does not run under m_mutex.
        browser.swap(m_browser);
    }
    NotifyEngineEvent();
}

// Runs the action on the UI thread and waits for it. The browser may close between the check here
// and the task, so the task checks again and skips the action; the result is true only if the
// action itself ran.
bool TestPageImpl::OnUi(const std::function<void(const CefRefPtr<BrowserImpl>&)>& action) {
    CefRefPtr<BrowserImpl> browser = Browser();
    if (!browser || !browser->IsOpen()) {
        Log()->info("[cef]: a page action for a closed browser was ignored");
        return false;
    }
    // The flag and the copied action belong to the lambda, so both stay valid should the wait end
    // before the task has run. Callers that return a value share it through a shared_ptr for the
    // same reason.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::function<void(const CefRefPtr<BrowserImpl>&)> copy = action;
    bool done = RunOnUiAndWait([browser, copy, ran] {
        if (!browser->IsOpen()) return;
        copy(browser);
        *ran = true;
    });
    return done && *ran;
}

void TestPageImpl::RecordLoad(const CefTestLoadResult& result) {
    {
        std::lock_guard l(m_mutex);
        m_loads.push_back(result);
    }
    // Raised after the lock is released, because a waiter woken by it tests its condition again
    // and may need m_mutex, as Loads() does. The other Record methods keep this order.
    NotifyEngineEvent();
}

void TestPageImpl::SetDocument(const std::string& url, const std::string& content) {
    std::lock_guard l(m_mutex);
    m_url = url;
    m_content = content;
}

void TestPageImpl::SetTitleText(const std::string& title) {
    std::lock_guard l(m_mutex);
    m_title = title;
}

void TestPageImpl::RecordScript(const std::string& frameName, const std::string& code) {
    {
        std::lock_guard l(m_mutex);
        m_scripts[frameName].push_back(code);
    }
    NotifyEngineEvent();
}

void TestPageImpl::RecordAnswer(const CefTestQueryAnswer& answer) {
    {
        std::lock_guard l(m_mutex);
        m_answers.push_back(answer);
    }
    NotifyEngineEvent();
}

void TestPageImpl::RecordDownload(const CefTestDownload& download) {
    {
        std::lock_guard l(m_mutex);
        m_downloads.push_back(download);
    }
    NotifyEngineEvent();
}

std::vector<CefTestDownload> TestPageImpl::Downloads() {
    std::lock_guard l(m_mutex);
    return m_downloads;
}

std::string TestPageImpl::BeforeUnloadMessage() {
    std::lock_guard l(m_mutex);
    return m_beforeUnload;
}

CefRefPtr<CefBrowser> TestPageImpl::GetBrowser() { return Browser().get(); }

std::vector<CefTestLoadResult> TestPageImpl::Loads() {
    std::lock_guard l(m_mutex);
    return m_loads;
}

// Counts the loads recorded so far, failed ones included, not those that start after the call.
// With two already in the list, a count of 2 returns true at once; waiting for one more takes 3.
bool TestPageImpl::WaitForLoads(size_t count, int timeoutMs) {
    CefRefPtr<TestPageImpl> self(this);
    return CefTestPage::WaitUntil([self, count] { return self->Loads().size() >= count; }, timeoutMs);
}

// Counts only results with ok set: after ok, failed, ok, an okCount of 2 is met, while
// WaitForLoads would already count 3.
bool TestPageImpl::WaitForLoadEnd(int okCount, int timeoutMs) {
    CefRefPtr<TestPageImpl> self(this);
    return CefTestPage::WaitUntil(
        [self, okCount] {
            int n = 0;
            for (auto& r : self->Loads()) n += r.ok ? 1 : 0;
            return n >= okCount;
        },
        timeoutMs);
}

bool TestPageImpl::IsLoading() {
    CefRefPtr<BrowserImpl> b = Browser();
    return b && b->IsLoading();
}

std::string TestPageImpl::Url() {
    std::lock_guard l(m_mutex);
    return m_url;
}

std::string TestPageImpl::Title() {
    std::lock_guard l(m_mutex);
    return m_title;
}

std::string TestPageImpl::Content() {
    std::lock_guard l(m_mutex);
    return m_content;
}

std::vector<std::string> TestPageImpl::ExecutedScripts(const std::string& frameName) {
    std::lock_guard l(m_mutex);
    // Looked up with find rather than operator[], so that asking about an unknown frame does not
    // add an empty entry.
    auto it = m_scripts.find(frameName);
    return it == m_scripts.end() ? std::vector<std::string>() : it->second;
}

// Calls the frame's cefQuery function as its page would. Returns the id that function gives, or
// the initial 0 if the browser is closed or the frame, its context or the function is absent.
// Answers come separately through RecordAnswer and may arrive after this call has returned.
int TestPageImpl::Query(const std::string& requestUtf8, bool persistent, const std::string& frameName) {
    auto id = std::make_shared<int>(0);
    CefRefPtr<TestPageImpl> self(this);
    // The page's text is not copied on its way to cefQuery (a page may send
    // megabytes); on the UI thread the action runs before this call returns.
    const std::shared_ptr<const std::string> text =
        OnUiThread() ? std::shared_ptr<const std::string>(&requestUtf8, [](const std::string*) {})
                     : std::make_shared<const std::string>(requestUtf8);
    OnUi([=](const CefRefPtr<BrowserImpl>& b) {
        // Hides the parameter of the same name, so that [=] does not capture it; using the
        // parameter here would copy the whole text into the lambda. On the UI thread the pointer
        // merely borrows the caller's string, elsewhere it owns a copy that outlasts an early end
        // of the wait.
        const std::string& requestUtf8 = *text;
        CefRefPtr<FrameImpl> frame = b->FindFrame(frameName);
        CefRefPtr<V8ContextImpl> context = frame ? frame->Context() : nullptr;
        PageQueryFunction fn = context ? context->FindQuery("cefQuery") : PageQueryFunction();
        if (!fn) {
            Log()->info("[cef]: the page has no cefQuery function");
            return;
        }
        *id = fn(requestUtf8, persistent,
                 [self](int requestId, bool success, const std::string& response, int code, const std::string& text) {
                     CefTestQueryAnswer a;
                     a.queryId = requestId;
                     a.success = success;
                     a.response = response;
                     a.errorCode = code;
                     a.errorMessage = text;
                     self->RecordAnswer(a);
                 });
    });
    return *id;
}

// True means that the frame has a cefQueryCancel function and that it was called, not that the
// function knew this queryId.
bool TestPageImpl::CancelQuery(int queryId, const std::string& frameName) {
    auto found = std::make_shared<bool>(false);
    OnUi([=](const CefRefPtr<BrowserImpl>& b) {
        CefRefPtr<FrameImpl> frame = b->FindFrame(frameName);
        CefRefPtr<V8ContextImpl> context = frame ? frame->Context() : nullptr;
        PageCancelFunction fn = context ? context->FindCancel("cefQueryCancel") : PageCancelFunction();
        if (!fn) return;
        *found = true;
        fn(queryId);
    });
    return *found;
}

std::vector<CefTestQueryAnswer> TestPageImpl::Answers() {
    std::lock_guard l(m_mutex);
    return m_answers;
}

bool TestPageImpl::WaitForAnswers(size_t count, int timeoutMs) {
    CefRefPtr<TestPageImpl> self(this);
    return CefTestPage::WaitUntil([self, count] { return self->Answers().size() >= count; }, timeoutMs);
}

// As in the other page actions without a return value, the result of OnUi is dropped: for a closed
// browser nothing happens beyond a log line.
void TestPageImpl::ClickLink(const std::string& url) {
    OnUi([url](const CefRefPtr<BrowserImpl>& b) {
        b->Navigate(b->MainFrameImpl(), url, TT_LINK, true, HistoryAction::New);
    });
}

void TestPageImpl::OpenPopup(const std::string& url, const std::string& targetName) {
    OnUi([url, targetName](const CefRefPtr<BrowserImpl>& b) {
        b->OpenPopup(b->MainFrameImpl(), url, targetName, CEF_WOD_NEW_FOREGROUND_TAB, true);
    });
}

void TestPageImpl::OpenLinkInNewTab(const std::string& url) {
    OnUi([url](const CefRefPtr<BrowserImpl>& b) { b->OpenInNewTab(b->MainFrameImpl(), url); });
}

void TestPageImpl::SetTitle(const std::string& title) {
    CefRefPtr<TestPageImpl> self(this);
    OnUi([self, title](const CefRefPtr<BrowserImpl>& b) {
        // Stored before the client is told, so a display handler that reads Title() already gets
        // the new text.
        self->SetTitleText(title);
        CefRefPtr<CefClient> client = b->Client();
        if (auto display = client ? client->GetDisplayHandler() : nullptr) display->OnTitleChange(b.get(), title);
    });
}

void TestPageImpl::RequestFullscreen(bool fullscreen) {
    OnUi([fullscreen](const CefRefPtr<BrowserImpl>& b) { b->SetFullscreen(fullscreen); });
}

void TestPageImpl::StartDownload(const std::string& url) {
    OnUi([url](const CefRefPtr<BrowserImpl>& b) { StartDownloadFor(b, url); });
}

// PressKey calls this on the UI thread. If OnPreKeyEvent takes the key, the page does not receive
// it and the result is false. What OnKeyEvent returns is ignored, so a key that gets that far
// counts as received, as does one with no keyboard handler present.
bool TestPageImpl::DoPressKey(const CefKeyEvent& event) {
    CefRefPtr<BrowserImpl> b = Browser();
    if (!b || !b->IsOpen()) return false;
    CefRefPtr<CefClient> client = b->Client();
    CefRefPtr<CefKeyboardHandler> keyboard = client ? client->GetKeyboardHandler() : nullptr;
    MSG msg{};
    msg.hwnd = b->GetWindowHandle();
    // Types other than key-up and character become WM_KEYDOWN. A character event for 'a' gives
    // WM_CHAR with wParam 97, a key-up with key code 13 gives WM_KEYUP with wParam 13.
    msg.message = event.type == KEYEVENT_KEYUP ? WM_KEYUP : event.type == KEYEVENT_CHAR ? WM_CHAR : WM_KEYDOWN;
    msg.wParam = event.type == KEYEVENT_CHAR ? static_cast<WPARAM>(event.character)
                                              : static_cast<WPARAM>(event.windows_key_code);
    bool isShortcut = false;
    if (keyboard && keyboard->OnPreKeyEvent(b.get(), event, &msg, &isShortcut)) return false;
    if (keyboard) keyboard->OnKeyEvent(b.get(), event, &msg);
    return true;
}

bool TestPageImpl::PressKey(const CefKeyEvent& event) {
    auto received = std::make_shared<bool>(false);
    CefRefPtr<TestPageImpl> self(this);
    OnUi([self, event, received](const CefRefPtr<BrowserImpl>&) { *received = self->DoPressKey(event); });
    return *received;
}

// Returns the labels the client left in the menu. If it changes nothing, a click beside a link
// gives five labels, from Back to View source, and a click on a link puts a sixth in front.
std::vector<std::string> TestPageImpl::OpenContextMenu(int x, int y, const std::string& linkUrl) {
    auto labels = std::make_shared<std::vector<std::string>>();
    CefRefPtr<TestPageImpl> self(this);
    OnUi([self, x, y, linkUrl, labels](const CefRefPtr<BrowserImpl>& b) {
        CefRefPtr<CefMenuModel> model = MakeMenuModel();
        if (!linkUrl.empty()) {
            model->AddItem(MENU_ID_USER_FIRST, "Open link in new tab");
            model->AddSeparator();
        }
        model->AddItem(MENU_ID_BACK, "Back");
        model->AddItem(MENU_ID_FORWARD, "Forward");
        model->AddItem(MENU_ID_RELOAD, "Reload");
        model->AddSeparator();
        model->AddItem(MENU_ID_PRINT, "Print...");
        model->AddItem(MENU_ID_VIEW_SOURCE, "View source");
        CefRefPtr<CefContextMenuParams> params = MakeContextMenuParams(x, y, linkUrl, self->Url());
        CefRefPtr<CefClient> client = b->Client();
        CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
        CefRefPtr<CefFrame> frame = b->GetMainFrame();
        // The client may add, remove or clear items here, so the labels are read only afterwards.
        // An emptied menu ends the call without being run or dismissed.
        if (handler) handler->OnBeforeContextMenu(b.get(), frame, params, model);
        if (model->GetCount() == 0) return;
        for (size_t i = 0; i < model->GetCount(); ++i) {
            // Separators report the command id -1 and are left out.
            if (model->GetCommandIdAt(i) != -1) labels->push_back(model->GetLabelAt(i).ToString());
        }
        if (handler && handler->RunContextMenu(b.get(), frame, params, model, nullptr)) return;
        // Headless: the engine's own menu closes again without a choice.
        if (handler) handler->OnContextMenuDismissed(b.get(), frame);
    });
    return *labels;
}

// True means that the drag goes on. OnDragEnter cancels it by returning true; without a drag
// handler it goes on, and for a closed browser the result stays false.
bool TestPageImpl::DragLink(const std::string& url, DragOperationsMask allowed) {
    auto goesOn = std::make_shared<bool>(false);
    OnUi([url, allowed, goesOn](const CefRefPtr<BrowserImpl>& b) {
        CefRefPtr<CefDragData> data = CefDragData::Create();
        data->SetLinkURL(url);
        CefRefPtr<CefClient> client = b->Client();
        CefRefPtr<CefDragHandler> handler = client ? client->GetDragHandler() : nullptr;
        *goesOn = !(handler && handler->OnDragEnter(b.get(), data, allowed));
    });
    return *goesOn;
}

// Records the dialog, then has it answered in one of three ways: the client takes it over and
// answers through the callback, suppresses it, or leaves it to the default at the end. Each way
// completes the recorded entry through the answer lambda.
void TestPageImpl::ShowDialog(JSDialogType type, const std::string& message, const std::string& defaultPrompt) {
    CefRefPtr<TestPageImpl> self(this);
    OnUi([self, type, message, defaultPrompt](const CefRefPtr<BrowserImpl>& b) {
        // An index is kept instead of a reference because a further dialog may make the vector
        // reallocate. The lock covers only the recording: self->Url() and answer take the same
        // non-recursive mutex later.
        size_t index;
        {
            std::lock_guard l(self->m_mutex);
            CefTestDialog d;
            d.type = type;
            d.message = message;
            self->m_dialogs.push_back(d);
            index = self->m_dialogs.size() - 1;
        }
        auto answer = [self, index, b](bool accepted, const std::string& input) {
            {
                std::lock_guard l(self->m_mutex);
                auto& d = self->m_dialogs[index];
                d.answered = true;
                d.accepted = accepted;
                d.userInput = input;
            }
            NotifyEngineEvent();
        };
        CefRefPtr<CefClient> client = b->Client();
        CefRefPtr<CefJSDialogHandler> handler = client ? client->GetJSDialogHandler() : nullptr;
        bool suppress = false;
        // Only an answer through this callback leads to OnDialogClosed; the two fallbacks below
        // call answer directly. The result is recorded first, so a client that reads Dialogs() in
        // OnDialogClosed finds it there.
        CefRefPtr<CefJSDialogCallback> callback = new DialogCallback(self, [answer, b](bool ok, const std::string& in) {
            answer(ok, in);
            CefRefPtr<CefClient> c = b->Client();
            if (auto h = c ? c->GetJSDialogHandler() : nullptr) h->OnDialogClosed(b.get());
        });
        if (handler && handler->OnJSDialog(b.get(), self->Url(), type, message, defaultPrompt, callback, suppress)) {
            return;
        }
        // A suppressed dialog counts as declined with empty input. Otherwise it is accepted: a
        // prompt with the default text "x" and no handler ends with accepted true and userInput
        // "x", while other types get empty input.
        if (suppress) answer(false, std::string());
        else answer(true, type == JSDIALOGTYPE_PROMPT ? defaultPrompt : std::string());
    });
}

std::vector<CefTestDialog> TestPageImpl::Dialogs() {
    std::lock_guard l(m_mutex);
    return m_dialogs;
}

void TestPageImpl::SetBeforeUnloadMessage(const std::string& message) {
    std::lock_guard l(m_mutex);
    m_beforeUnload = message;
}

void TestPageImpl::AddFrame(const std::string& name, const std::string& url) {
    OnUi([name, url](const CefRefPtr<BrowserImpl>& b) { b->AddSubFrame(name, url); });
}

void TestPageImpl::TerminateRenderer() {
    OnUi([](const CefRefPtr<BrowserImpl>& b) {
        // The contexts are released before the client is told of the crash, so its handler runs
        // when that is done. The browser itself is not closed here.
        b->ReleaseContexts(false);
        CefRefPtr<CefClient> client = b->Client();
        if (auto request = client ? client->GetRequestHandler() : nullptr) {
            request->OnRenderProcessTerminated(b.get(), TS_PROCESS_CRASHED, -1, "the renderer ended");
        }
    });
}

bool TestPageImpl::HasFocus() {
    CefRefPtr<BrowserImpl> b = Browser();
    return b && b->Focused();
}

}  // namespace cefimpl

using namespace cefimpl;

// Null for a null browser and for one that is not a BrowserImpl, as dynamic_cast yields null for
// both.
CefRefPtr<CefTestPage> CefTestPage::Of(CefRefPtr<CefBrowser> browser) {
    auto* impl = dynamic_cast<BrowserImpl*>(browser.get());
    return impl ? impl->Page().get() : nullptr;
}

std::vector<CefRefPtr<CefBrowser>> CefTestPage::Browsers() {
    std::vector<CefRefPtr<CefBrowser>> out;
    for (auto& b : LiveBrowsers()) out.push_back(b.get());
    return out;
}

// Tests the condition on the calling thread, repeatedly, and at least once even with a timeout of
// 0. On the UI thread other messages are dispatched during the wait, so a caller there must expect
// browser and page state to change before this returns.
bool CefTestPage::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!OnUiThread()) {
        for (;;) {
            // Must be read before the condition is tested. An event raised between the test and
            // the wait then differs from this number and is not missed; read afterwards, it could
            // leave the thread asleep until the deadline.
            const uint64_t seen = EngineEventSeq();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            WaitEngineEvent(seen, deadline);
        }
    }
    // On the UI thread: serve its messages until the condition holds. A short
    // timer wakes the wait too, for conditions that other threads change
    // without a message to this one (and for the deadline).
    if (condition()) return true;
    // With no window, the system chooses the id and WM_TIMER arrives with a null hwnd. The
    // returned id is what recognises that message below and stops the timer at the end.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    bool result = false;
    MSG msg;
    for (;;) {
        if (condition()) {
            result = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // GetMessageW has taken WM_QUIT off the queue, so it is posted again with the same
            // exit code; otherwise the thread's outer message loop would not see it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    // One last test catches a condition that became true after the loop last looked, for instance
    // when WM_QUIT ended the wait.
    return result || condition();
}
