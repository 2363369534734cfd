// Window framework: skins, controls, notifications, windows, modal loops,
// menus, texts and automation.
#include <UIlib.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace DuiLib;
using Auto = CUIAutomation;

namespace {

// ---- log capture ------------------------------------------------------------------

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the lock that base_sink holds while it calls sink_it_, so a reader never sees half of
    // a line that another thread is logging. It returns a copy because text_ may grow or be
    // cleared as soon as the lock is released.
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

protected:
    // The base class calls this with mutex_ already held, so locking here again would deadlock:
    // std::mutex is not recursive. The payload is the bare message without level, time or logger
    // name, and the newline keeps two neighbouring messages from running together when a test
    // searches the text.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        text_.append(msg.payload.data(), msg.payload.size());
        text_ += '\n';
    }
    void flush_() override {}

private:
    std::string text_;
};

// The function-local static makes creation and registration happen once per process, on the first
// call. A second registration under the name "duilib" would make spdlog throw, so tests must share
// this sink and clear it rather than build their own. The registry keeps the logger alive and the
// logger shares ownership of the sink.
CaptureSink& Captured() {
    static std::shared_ptr<CaptureSink> sink = [] {
        auto s = std::make_shared<CaptureSink>();
        auto logger = std::make_shared<spdlog::logger>("duilib", s);
        spdlog::register_logger(logger);
        return s;
    }();
    return *sink;
}

// Copies each byte to one wide character without decoding, so the input must be ASCII. It is meant
// for the test paths that arrive as narrow string macros.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// For traces and log searches. Characters from 128 up become '?', so "Schließen" would read
// "Schlie?en"; a name that is to be found in the log through this function therefore has to be
// ASCII.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

// ---- a skin-built window with hooks ---------------------------------------------------

// A control that hosts a native child window, as window code writes one: the
// window follows the control's position and visibility (its own and that of
// its parents, which arrives as inner visibility). It does not own the window.
class HostWindowUI : public CControlUI {
public:
    LPCTSTR GetClass() const override { return _T("WindowUI"); }
    // Storing the handle neither moves nor shows the window. It takes on the control's place at
    // the next SetPos and its visibility at the next SetVisible or SetInternVisible, so a caller
    // that attaches late has to trigger one of these.
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    // The base call stores the rectangle even when no window is attached. The handle is checked
    // with IsWindow because the window is not owned and may have been destroyed elsewhere. A
    // rectangle is turned into origin and size: {20, 30, 220, 130} puts the window at 20,30 with
    // 200 by 100, leaving stacking order and activation alone.
    void SetPos(RECT rc, bool bNeedInvalidate = true) override {
        CControlUI::SetPos(rc, bNeedInvalidate);
        if (m_hWnd && IsWindow(m_hWnd))
            SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The base call has to come first, because Follow reads IsVisible(), which must already
    // reflect the new flag. The same order holds in SetInternVisible, where the change comes from
    // a parent such as a tab page being switched.
    void SetVisible(bool bVisible = true) override {
        CControlUI::SetVisible(bVisible);
        Follow();
    }
    void SetInternVisible(bool bVisible = true) override {
        CControlUI::SetInternVisible(bVisible);
        Follow();
    }

private:
    // Both visibility paths end here, so the window's state is derived afresh from IsVisible() and
    // not from the argument of the call. Setting a control visible while its page is hidden
    // therefore keeps the native window hidden.
    void Follow() {
        if (m_hWnd && IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, IsVisible() ? SW_SHOWNORMAL : SW_HIDE);
    }
    HWND m_hWnd = nullptr;
};

// A copy of one notification, kept after the call that delivered it. The strings are copied, not
// referenced, because the message and its sender may be gone when a test looks at the record. The
// sender is held by name and is empty for a notification without one.
struct Event {
    std::wstring type;
    std::wstring sender;
    WPARAM wParam;
    LPARAM lParam;
};

// A window whose behaviour each test supplies through std::function hooks, while the overrides
// count and record what the framework calls. Tests mostly put it on the stack, so the native
// window has to be destroyed before the object goes out of scope.
class TestWindow : public WindowImplBase {
public:
    TestWindow(std::wstring className, std::wstring skin, std::wstring folder = L"")
        : m_class(std::move(className)), m_skin(std::move(skin)), m_folder(std::move(folder)) {}

    // This and GetSkinType hand out pointers into member strings, which stay valid while the
    // object lives and the string is not changed. The skin getters are read during Create, so
    // resourceType and skinType have to be set before that call.
    LPCTSTR GetWindowClassName() const override { return m_class.c_str(); }
    CDuiString GetSkinFile() override { return m_skin.c_str(); }
    CDuiString GetSkinFolder() override { return m_folder.c_str(); }
    UILIB_RESOURCETYPE GetResourceType() const override { return resourceType; }
    LPCTSTR GetSkinType() override { return skinType.c_str(); }

    // The name is recorded before the decision, so createAsked also holds names this window
    // declines. Returning nullptr means "not mine": for "Fancy" the framework then turns to the
    // registered factory, and for a class nobody knows, such as "Gizmo", the whole build fails.
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        createAsked.push_back(pstrClass);
        // Window code brings its own native-window host; the framework has none.
        if (CDuiString(pstrClass).CompareNoCase(_T("WindowUI")) == 0) return new HostWindowUI;
        if (CDuiString(pstrClass).CompareNoCase(_T("Special")) == 0) {
            auto* label = new CLabelUI;
            label->SetUserData(_T("from the window"));
            return label;
        }
        return nullptr;
    }

    void InitWindow() override {
        // Counted before the hook runs, so the hook itself already sees 1. The count stays 0 when
        // the skin could not be built, which is how the failure test tells the two cases apart.
        ++initCalls;
        if (onInit) onInit(*this);
    }

    // The event is recorded before the hook is asked, so a hook that counts events includes the
    // current one: in the third "timer" notification Count(L"timer") is already 3. A hook that
    // returns true keeps the base class from handling the notification; false lets it go on.
    void Notify(TNotifyUI& msg) override {
        threadOfNotify = GetCurrentThreadId();
        events.push_back({msg.sType.str(), msg.pSender ? msg.pSender->GetName().str() : L"", msg.wParam, msg.lParam});
        if (onNotify && onNotify(*this, msg)) return;
        WindowImplBase::Notify(msg);
    }

    // With a hook installed, the hook alone decides and must set bHandled itself. Without one the
    // message is marked as not handled, so it continues to the usual processing and the returned 0
    // carries no meaning.
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        if (onCustom) return onCustom(*this, uMsg, wParam, lParam, bHandled);
        bHandled = FALSE;
        return 0;
    }

    // Runs when the native window is gone, also after a creation that failed on its skin. The quit
    // is posted to the thread that destroys the window, so a test can leave
    // CPaintManagerUI::MessageLoop simply by closing the window, provided quitOnFinal was set
    // before.
    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        ++finalCalls;
        if (quitOnFinal) PostQuitMessage(0);
    }

    CControlUI* Find(LPCTSTR name) { return m_pm.FindControl(name); }
    // Adds one for each event whose type matches and, if a sender is given, whose sender name
    // matches too. A null sender counts the type over all controls. Results are totals since the
    // object was built, so expectations in a test grow from step to step.
    int Count(LPCTSTR type, LPCTSTR sender = nullptr) const {
        int n = 0;
        for (auto& e : events) n += e.type == type && (!sender || e.sender == sender);
        return n;
    }

    // Optional hooks; an empty one is skipped. onInit runs inside Create, so it must be assigned
    // before that call, whereas the other two may also matter for messages that arrive during
    // creation. They run on the window's thread, and what they capture by reference must outlive
    // the window.
    std::function<void(TestWindow&)> onInit;
    std::function<bool(TestWindow&, TNotifyUI&)> onNotify;
    std::function<LRESULT(TestWindow&, UINT, WPARAM, LPARAM, BOOL&)> onCustom;
    std::vector<Event> events;
    std::vector<std::wstring> createAsked;  // element names the builder asked the window for
    int initCalls = 0;
    int finalCalls = 0;
    bool quitOnFinal = false;
    UILIB_RESOURCETYPE resourceType = UILIB_FILE;
    std::wstring skinType;
    DWORD threadOfNotify = 0;

private:
    std::wstring m_class, m_skin, m_folder;
};

// Runs this thread's messages until cond holds (false after 10 s).
bool PumpUntil(const std::function<bool()>& cond) {
    // GetMessageW blocks on an empty queue, so without this timer neither the condition nor the
    // deadline would be looked at again. With a null window the id passed in is ignored and
    // SetTimer returns a new one, which KillTimer needs.
    UINT_PTR guard = SetTimer(nullptr, 0, 50, nullptr);  // wakes the loop to re-check
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the first wait, so a state that is already reached returns at
    // once without taking a message from the queue.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) break;
        MSG msg;
        // GetMessageW gives 0 for a quit message and -1 for an error, and both end the wait. The
        // result then rests on the last cond() call and not on the way the loop ended.
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, guard);
    return cond();
}

// The user data marks who built the label. Its class name is the same as that of a label from the
// skin or from TestWindow::CreateControl, so GetClass could not tell these apart.
CControlUI* FancyFactory() {
    auto* c = new CLabelUI;
    c->SetUserData(_T("fancy"));
    return c;
}

class WindowFramework : public ::testing::Test {
protected:
    // Resource path, archive and loaded language are process-wide and outlive a test, so they are
    // reset here. The order matters: Term drops what the previous test set, the path must then be
    // given before LoadLanguage, which takes a path relative to it. The first call to Captured
    // also registers the logger before the framework is used.
    void SetUp() override {
        Captured().Clear();
        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(Wide(WF_TEST_SKINS).c_str());
        CControlFactory::GetInstance()->RegistControl(_T("CFancyUI"), &FancyFactory);
        CResourceManager::GetInstance().SetLanguage(_T("en"));
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language\\lan_en.xml")));
    }
};

// Opened in binary mode because a zip must arrive byte for byte, with no line-end translation. A
// file that cannot be opened yields an empty string, which the caller has to check for.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- skins, controls, attributes, texts -----------------------------------------------

TEST_F(WindowFramework, EveryControlOfTheSkinIsBuiltAndFoundWithItsClass) {
    TestWindow w(L"WfAllControls", L"SkinXml\\AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    struct Row {
        const wchar_t* name;
        const wchar_t* cls;
    } rows[] = {
        {L"root", L"VerticalLayoutUI"}, {L"windowhead", L"HorizontalLayoutUI"}, {L"titlelabel", L"LabelUI"},
        {L"closebtn", L"ButtonUI"}, {L"pages", L"TabLayoutUI"}, {L"plaintext", L"TextUI"},
        {L"nameedit", L"EditUI"}, {L"notes", L"RichEditUI"}, {L"opt_a", L"OptionUI"},
        {L"check", L"CheckBoxUI"}, {L"progress", L"ProgressUI"}, {L"list", L"ListUI"},
        {L"li0", L"ListLabelElementUI"}, {L"li2", L"ListContainerElementUI"}, {L"combo", L"ComboUI"},
        {L"web", L"WebBrowserUI"}, {L"windowui", L"WindowUI"}, {L"unknowntext", L"ControlUI"},
        {L"fancy", L"LabelUI"}, {L"special", L"LabelUI"},
    };
    // Besides the class, each control must name this window's paint manager, since a control that
    // was built but not attached could not be found or report through it. The null check is an
    // ASSERT because the lines after it use the pointer.
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.name));
        CControlUI* c = w.Find(r.name);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->GetClass(), r.cls);
        EXPECT_EQ(c->GetManager(), w.GetPaintManager());
    }
    // The custom classes came from the factory ("Fancy" as CFancyUI) and the window's callback.
    EXPECT_EQ(w.Find(L"fancy")->GetUserData(), L"fancy");
    EXPECT_EQ(w.Find(L"special")->GetUserData(), L"from the window");
    EXPECT_NE(dynamic_cast<HostWindowUI*>(w.Find(L"windowui")), nullptr);  // the window's own class
    // The window is asked only for what the framework does not build itself.
    EXPECT_EQ(w.createAsked, (std::vector<std::wstring>{L"Fancy", L"Special", L"WindowUI"}));
    EXPECT_EQ(w.Find(L"nosuchcontrol"), nullptr);
    EXPECT_EQ(w.initCalls, 1);
    DestroyWindow(hwnd);
    // DestroyWindow works synchronously on the window's own thread, so the final callback has
    // already run here and no messages need to be pumped first.
    EXPECT_EQ(w.finalCalls, 1);
}

TEST_F(WindowFramework, AttributesAreParsedAndKept) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    CPaintManagerUI* pm = w.GetPaintManager();
    // Window element.
    EXPECT_EQ(pm->GetInitSize().cx, 640);
    EXPECT_EQ(pm->GetInitSize().cy, 480);
    EXPECT_EQ(pm->GetMinInfo().cx, 320);
    EXPECT_EQ(pm->GetCaptionRect().bottom, 40);
    EXPECT_EQ(pm->GetWindowAttribute(L"roundcorner"), L"5,5");
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    // The initial size from the skin is the outer window size, frame included: the window
    // rectangle itself is 640 wide, not just its client area.
    EXPECT_EQ(rc.right - rc.left, 640);
    ASSERT_NE(pm->GetFontInfo(1), nullptr);
    EXPECT_TRUE(pm->GetFontInfo(1)->bBold);

    auto* title = static_cast<CLabelUI*>(w.Find(L"titlelabel"));
    EXPECT_EQ(title->GetFont(), 1);
    // Colours are held as alpha, red, green, blue from the top byte down, so this is opaque white.
    // A skin value in the "0x" or "#" form ends up in the same layout.
    EXPECT_EQ(title->GetTextColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(title->GetTextStyle() & DT_CENTER);
    EXPECT_TRUE(title->GetTextStyle() & DT_END_ELLIPSIS);
    EXPECT_EQ(w.Find(L"root")->GetBkColor(), 0xFF202020u);
    EXPECT_EQ(w.Find(L"windowhead")->GetBkColor(), 0xFF353535u);  // "0x" form
    EXPECT_EQ(w.Find(L"windowhead")->GetFixedHeight(), 40);
    EXPECT_EQ(w.Find(L"closebtn")->GetBkImage(), L"file='Resource/close.png' source='0,0,30,26'");
    // A class default ("Default" element) applies unless the control sets its own.
    EXPECT_EQ(static_cast<CButtonUI*>(w.Find(L"closebtn"))->GetTextColor(), 0xFF112233u);
    EXPECT_EQ(w.Find(L"closebtn")->GetFixedHeight(), 30);
    auto* edit = static_cast<CEditUI*>(w.Find(L"nameedit"));
    EXPECT_EQ(edit->GetPadding().left, 10);
    EXPECT_EQ(edit->GetPadding().bottom, 5);
    EXPECT_EQ(edit->GetMaxChar(), 5u);
    EXPECT_EQ(edit->GetAttribute(L"maxchar"), L"5");  // kept as written
    EXPECT_FALSE(w.Find(L"restorebtn")->IsVisible());
    EXPECT_FALSE(w.Find(L"disabledbtn")->IsEnabled());
    auto* a = static_cast<COptionUI*>(w.Find(L"opt_a"));
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(a->GetGroup(), L"choice");
    EXPECT_EQ(static_cast<CProgressUI*>(w.Find(L"progress"))->GetValue(), 20);  // clamped to max
    // pos on a float control: offset and size.
    CControlUI* host = w.Find(L"windowui");
    EXPECT_TRUE(host->IsFloat());
    EXPECT_EQ(host->GetFixedWidth(), 100);
    EXPECT_EQ(host->GetFixedHeight(), 50);
    // selectedid chose page 1; the others are hidden with everything in them.
    auto* pages = static_cast<CTabLayoutUI*>(w.Find(L"pages"));
    EXPECT_EQ(pages->GetCurSel(), 1);
    // opt_b answers visible because its page is the chosen one, while nameedit on another page
    // answers hidden although nothing hid it directly: IsVisible combines a control's own flag
    // with the one passed down from its parents.
    EXPECT_TRUE(w.Find(L"opt_b")->IsVisible());
    EXPECT_FALSE(w.Find(L"nameedit")->IsVisible());
    // Layout: the head spans the width inside the inset; fixed buttons at the right.
    EXPECT_EQ(w.Find(L"windowhead")->GetPos().left, 2);
    // The bottom edge is the inset plus the fixed height: 2 + 40 = 42.
    EXPECT_EQ(w.Find(L"windowhead")->GetPos().bottom, 42);
    EXPECT_EQ(w.Find(L"closebtn")->GetWidth(), 30);
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, TextIdsResolveAndFollowTheLanguage) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    struct Row {
        const wchar_t* name;
        const wchar_t* en;
        const wchar_t* de;
    } rows[] = {
        {L"titlelabel", L"Settings", L"Einstellungen"},
        {L"nameedit", L"Your name", L"Dein Name"},
        {L"disabledbtn", L"OK", L"Gut"},  // the first of two "id_ok" counts
        {L"li2label", L"Item", L"Eintrag"},
        {L"plaintext", L"Plain, not an id", L"Plain, not an id"},
        {L"unknowntext", L"id_not_in_any_file", L"id_not_in_any_file"},
    };
    // One table serves both languages, so the second pass proves that the very same controls were
    // updated in place. Rows with equal texts in both columns cover plain text and an id that is
    // in no file: such text is shown as written.
    for (const Row& r : rows) EXPECT_EQ(w.Find(r.name)->GetText(), r.en) << Narrow(r.name);
    EXPECT_EQ(w.Find(L"closebtn")->GetToolTip(), L"Close");
    EXPECT_EQ(w.Find(L"titlelabel")->GetTextId(), L"id_title");

    CResourceManager::GetInstance().SetLanguage(_T("de"));
    // No messages are pumped between this call and the checks after it. For windows of the calling
    // thread the new texts are in place when LoadLanguage returns; only windows of other threads
    // get theirs through a posted message.
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_de.xml")));
    EXPECT_EQ(CResourceManager::GetInstance().GetLanguage(), L"de");
    for (const Row& r : rows) EXPECT_EQ(w.Find(r.name)->GetText(), r.de) << Narrow(r.name);
    EXPECT_EQ(w.Find(L"closebtn")->GetToolTip(), L"Schließen");

    // A text set from code replaces the id: a later switch leaves it alone.
    w.Find(L"titlelabel")->SetText(L"Fixed");
    // The language name is still "de" here, yet the texts turn English: they follow the file that
    // was loaded last, while SetLanguage just sets the name. nameedit still has its id and changes
    // back, titlelabel lost its id through SetText.
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml")));
    EXPECT_EQ(w.Find(L"titlelabel")->GetText(), L"Fixed");
    EXPECT_EQ(w.Find(L"nameedit")->GetText(), L"Your name");
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, ALanguageSwitchReachesWindowsOfOtherThreads) {
    // A manual-reset event, which the window's thread sets whether or not the window came up. The
    // test thus does not hang on a failed creation; the null check on the found window reports it
    // instead.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The window is created and its loop run in the same thread, because messages for a window are
    // delivered just to the thread that created it. The TestWindow lives on that thread's stack,
    // so it must be closed from here through its handle.
    std::thread ui([&] {
        TestWindow w(L"WfMain", L"SkinXml/Main.xml");
        // Closing the window then posts the quit that ends MessageLoop. Without it the join at the
        // end of the test would wait for good.
        w.quitOnFinal = true;
        bool created = w.Create(nullptr, L"Other thread", WS_OVERLAPPEDWINDOW, 0) != nullptr;
        SetEvent(ready);
        if (created) CPaintManagerUI::MessageLoop();
    });
    WaitForSingleObject(ready, INFINITE);
    HWND h = Auto::FindTopWindow(L"WfMain", L"Other thread");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Auto::GetState(h, L"title").text, L"Settings");
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_de.xml")));
    // The reload was posted to the window's thread before this read.
    EXPECT_EQ(Auto::GetState(h, L"title").text, L"Einstellungen");
    EXPECT_EQ(Auto::GetState(h, L"openbtn").text, L"Gut");
    EXPECT_EQ(Auto::Close(h), Auto::Result::Done);
    // The join comes after the close request and before the event handle is closed, so the thread
    // can no longer touch the event or the captured variables.
    ui.join();
    CloseHandle(ready);
}

TEST_F(WindowFramework, ABadLanguageFileKeepsTheTextsLoadedBefore) {
    // The rows fail at successive stages: finding the file, parsing it, and accepting its root
    // element. Item.xml is a well-formed skin, so it gets past the parser and is refused for its
    // root.
    struct Row {
        const wchar_t* file;
        const char* logged;
    } rows[] = {
        {L"Language/lan_xx.xml", "not found"},
        {L"Language/lan_broken.xml", "not valid XML"},
        {L"SkinXml/Item.xml", "no \"Res\" root"},
    };
    for (const Row& r : rows) {
        // Cleared per row so that a message logged by an earlier row cannot satisfy this one's
        // search.
        Captured().Clear();
        EXPECT_FALSE(CResourceManager::GetInstance().LoadLanguage(r.file));
        EXPECT_NE(Captured().Text().find(r.logged), std::string::npos) << Captured().Text();
        EXPECT_NE(Captured().Text().find(Narrow(r.file)), std::string::npos) << Captured().Text();
        // Still "Settings", as loaded by SetUp: a file has to be accepted as a whole before it
        // replaces the current texts.
        EXPECT_EQ(CResourceManager::GetInstance().GetText(L"id_title"), L"Settings");
    }
}

// ---- skins that cannot be built -----------------------------------------------------------

TEST_F(WindowFramework, ASkinThatCannotBeBuiltFailsTheWindowCleanly) {
    // Each row stops the build at a different point: missing file, broken XML, a class nobody can
    // create, a child under a control that takes none, and a skin without controls. The outcome
    // for the window must be the same in all five.
    struct Row {
        const wchar_t* skin;
        const char* logged;
    } rows[] = {
        {L"SkinXml/NoSuchSkin.xml", "not found"},
        {L"SkinXml/Broken.xml", "not valid XML"},
        {L"SkinXml/UnknownClass.xml", "unknown control class \"Gizmo\""},
        {L"SkinXml/LabelWithChild.xml", "cannot hold others"},
        {L"SkinXml/Empty.xml", "no control"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.skin));
        Captured().Clear();
        // A fresh object per row starts its counters at zero, so the expected initCalls of 0 and
        // finalCalls of 1 belong to this skin alone.
        TestWindow w(L"WfBroken", r.skin);
        HWND hwnd = w.Create(nullptr, L"Broken", WS_OVERLAPPEDWINDOW, 0);
        EXPECT_EQ(hwnd, nullptr);
        // Looks by class name because Create returned no handle to ask. A native window left
        // behind by the failed creation would be found here.
        EXPECT_EQ(FindWindowW(L"WfBroken", nullptr), nullptr);
        // InitWindow is the place where window code looks up its controls, so it must not run for
        // a skin that was not built.
        EXPECT_EQ(w.initCalls, 0);
        EXPECT_EQ(w.finalCalls, 1);  // the object still learns that its window is gone
        std::string log = Captured().Text();
        EXPECT_NE(log.find(r.logged), std::string::npos) << log;
        EXPECT_NE(log.find(Narrow(r.skin)), std::string::npos) << log;
        // The log has to name the cause, the skin file and the window class, so that a failed
        // window can be traced from the log alone.
        EXPECT_NE(log.find("WfBroken"), std::string::npos) << log;
    }
}

TEST_F(WindowFramework, BuilderKeepsTheParsedSkinForItemsAndLeavesNoHalfTree) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    auto* list = static_cast<CListUI*>(w.Find(L"list"));
    // One builder serves the whole loop. Its first Create takes a file name and parses it; the
    // markup then stays in the builder, and the overload without a name builds a further
    // independent tree from it. With i = 0 the file is parsed, with 1 and 2 it is reused.
    CDialogBuilder builder;
    EXPECT_FALSE(builder.GetMarkup()->IsValid());
    for (int i = 0; i < 3; ++i) {
        CControlUI* item = builder.GetMarkup()->IsValid()
                               ? builder.Create(&w, w.GetPaintManager())
                               : builder.Create(_T("SkinXml/Item.xml"), nullptr, &w, w.GetPaintManager());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetName(), L"mItem");
        // The list holds list elements, so the built item is wrapped in one. Adding hands over
        // ownership step by step, item to element and element to list, which is why nothing is
        // deleted here and removing the element later takes the item with it.
        auto* element = new CListContainerElementUI;
        element->Add(item);
        list->Add(element);
    }
    // The skin brings three items of its own, li0 to li2, and the loop added three more at indexes
    // 3 to 5.
    EXPECT_EQ(list->GetCount(), 6);
    // Every item has its own option; the group spans them, so one stays selected.
    auto options = w.GetPaintManager()->FindSubControlsByClass(list, L"OptionUI");
    ASSERT_EQ(options.size(), 3u);
    // Selecting the first and then the third option has to clear the first, although the two sit
    // in different items: the group is kept by the paint manager under its name and not by the
    // parent container.
    static_cast<COptionUI*>(options[0])->Selected(true);
    static_cast<COptionUI*>(options[2])->Selected(true);
    EXPECT_FALSE(static_cast<COptionUI*>(options[0])->IsSelected());
    EXPECT_EQ(options[1]->GetText(), L"Item");
    // Removing an item forgets its controls.
    list->RemoveAt(5);
    // The element at index 5 held options[2], so that pointer must not be used from here on. The
    // group shrinks from three members to two, which shows that a removed control also leaves the
    // manager's group list.
    EXPECT_EQ(w.GetPaintManager()->GetOptionGroup(L"groupbar")->size(), 2u);

    // A failed build into an existing container adds nothing of the bad part.
    CDialogBuilder bad;
    int before = list->GetCount();
    // The builder gets the window's paint manager but no parent. Afterwards neither the list nor
    // the manager may have changed: the count is as before, and a lookup of "fine" finds nothing
    // registered by the abandoned build.
    EXPECT_EQ(bad.Create(_T("SkinXml/UnknownClass.xml"), nullptr, nullptr, w.GetPaintManager(), nullptr), nullptr);
    EXPECT_EQ(bad.GetLastErrorMessage(), L"unknown control class \"Gizmo\"");
    EXPECT_EQ(list->GetCount(), before);
    EXPECT_EQ(w.Find(L"fine"), nullptr);
    DestroyWindow(hwnd);
}

// ---- skins from a zip ---------------------------------------------------------------------

TEST_F(WindowFramework, SkinsAndLanguagesComeFromZipBytes) {
    // The bytes stay in this string for the whole test, so they are still there for the later call
    // with a password. An unreadable file gives an empty string and stops the test on the next
    // line.
    std::string zip = ReadFile(WF_TEST_SKIN_ZIP);
    ASSERT_FALSE(zip.empty());
    // The folder must not be what answers: point it somewhere empty.
    CPaintManagerUI::SetResourcePath(_T("/nonexistent-folder"));
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size())));
    EXPECT_TRUE(CPaintManagerUI::IsCachedResourceZip());
    ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language\\lan_de.xml")));
    // Backslashes and a different case find the same member.
    TestWindow w(L"WfZip", L"SKINXML\\sub\\dialog.XML");
    HWND hwnd = w.Create(nullptr, L"Zip", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    EXPECT_EQ(w.Find(L"okbtn")->GetText(), L"Gut");
    DestroyWindow(hwnd);

    // Skin folder: tried first inside the archive.
    TestWindow inFolder(L"WfZip", L"Dialog.xml", L"SkinXml/Sub");
    hwnd = inFolder.Create(nullptr, L"Zip", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    DestroyWindow(hwnd);

    // The text begins with the signature of a zip entry, so a look at the first bytes alone would
    // accept it. It must be refused because no archive structure follows.
    std::string garbage = "PK\x03\x04 this is not really a zip";
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(garbage.data(), static_cast<unsigned>(garbage.size())));
    EXPECT_NE(Captured().Text().find("skin archive"), std::string::npos);
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(zip.data(), static_cast<unsigned>(zip.size()), _T("secret")));
    // The cast selects the overload that takes memory and a size; a bare nullptr could also be
    // read as a file name. A null block of length 0 is refused like any other unusable archive.
    EXPECT_FALSE(CPaintManagerUI::SetResourceZip(static_cast<LPVOID>(nullptr), 0u));
    // With no archive left the (empty) folder answers: nothing found, cleanly.
    TestWindow gone(L"WfZip", L"SkinXml/Sub/Dialog.xml");
    EXPECT_EQ(gone.Create(nullptr, L"Zip", WS_OVERLAPPEDWINDOW, 0), nullptr);

    // A zip file given by name, relative to the resource path.
    CPaintManagerUI::SetResourcePath(Wide(WF_TEST_SKINS "/..").c_str());
    std::string zipPath = WF_TEST_SKIN_ZIP;
    std::wstring wide(zipPath.begin(), zipPath.end());
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(wide.c_str()));
    std::string content;
    EXPECT_TRUE(CPaintManagerUI::LoadResourceFile(L"skinxml/menu.xml", content));
    EXPECT_NE(content.find("item_exit"), std::string::npos);
    // Term drops the archive. The member that loaded a moment ago can no longer be read, so
    // nothing of it may be expected to survive into later use.
    CPaintManagerUI::Term();
    EXPECT_FALSE(CPaintManagerUI::LoadResourceFile(L"skinxml/menu.xml", content));
}

TEST_F(WindowFramework, SkinsComeFromResourcesOfTheModule) {
    // The skin zip held as a resource of the executable, as start-up finds it.
    HRSRC zipRes = FindResourceW(nullptr, MAKEINTRESOURCEW(135), L"ZIPRES");
    // A null module handle means the running executable. The number is passed through
    // MAKEINTRESOURCEW because the name parameter holds either a string or a number packed into
    // the pointer.
    ASSERT_NE(zipRes, nullptr);
    HGLOBAL zipData = LoadResource(nullptr, zipRes);
    // LockResource returns a pointer into the loaded module and SizeofResource its length. The
    // memory belongs to the module and is not freed by the caller.
    ASSERT_TRUE(CPaintManagerUI::SetResourceZip(LockResource(zipData), SizeofResource(nullptr, zipRes)));
    TestWindow fromZip(L"WfMain", L"SkinXml\\Main.xml");
    HWND hwnd = fromZip.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    DestroyWindow(hwnd);

    // A window skin held as an XML resource, by number.
    TestWindow fromXml(L"WfDialog", L"103");
    // With UILIB_RESOURCE the skin name "103" is read as a resource number instead of a path. No
    // skin type is set here, so the default type "xml" applies.
    fromXml.resourceType = UILIB_RESOURCE;
    hwnd = fromXml.Create(nullptr, L"Dialog", WS_POPUP, 0);
    ASSERT_NE(hwnd, nullptr) << Captured().Text();
    EXPECT_EQ(fromXml.Find(L"okbtn")->GetText(), L"OK");
    DestroyWindow(hwnd);

    // A skin type names the resource type itself (compared without case);
    // a resource of another type is no skin.
    struct {
        const wchar_t* type;
        const wchar_t* skin;
        bool builds;
    } typed[] = {{L"XML", L"103", true}, {L"xml", L"103", true}, {L"ZIPRES", L"135", false}, {L"XML", L"135", false}};
    for (auto& row : typed) {
        SCOPED_TRACE(Narrow(row.type) + " " + Narrow(row.skin));
        TestWindow byType(L"WfDialog", row.skin);
        // resourceType stays UILIB_FILE in these rows, so a non-empty skin type alone is enough to
        // make the name a resource number. The type must also match the resource: 135 exists as
        // "ZIPRES" but not as "XML", and as "ZIPRES" it is found but is no skin.
        byType.skinType = row.type;
        hwnd = byType.Create(nullptr, L"Dialog", WS_POPUP, 0);
        EXPECT_EQ(hwnd != nullptr, row.builds) << Captured().Text();
        if (hwnd) {
            EXPECT_EQ(byType.Find(L"okbtn")->GetText(), L"OK");
            DestroyWindow(hwnd);
        }
    }

    Captured().Clear();
    TestWindow missing(L"WfDialog", L"999");
    missing.resourceType = UILIB_RESOURCE;
    EXPECT_EQ(missing.Create(nullptr, L"Dialog", WS_POPUP, 0), nullptr);
    // The message names number and type as they were searched for, including the type that was
    // filled in by default.
    EXPECT_NE(Captured().Text().find("resource #999 of type xml"), std::string::npos) << Captured().Text();
    CDialogBuilder builder;
    // Built without a paint manager or parent, the tree belongs to the caller, so a unique_ptr
    // holds it and frees it with its children. The second Create returns a separate tree from the
    // kept markup, with an owner of its own.
    std::unique_ptr<CControlUI> first(builder.Create(STRINGorID(103u), nullptr));  // "xml" is the default type
    EXPECT_NE(first, nullptr);
    std::unique_ptr<CControlUI> again(builder.Create());  // and the kept skin builds again
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(builder.Create(STRINGorID(103u), _T("ZIPRES")), nullptr);  // a zip is no skin
}

// ---- notifications from user actions --------------------------------------------------------

TEST_F(WindowFramework, OptionsChecksEditsListsAndCombosReportAsUsersExpect) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);

    // Option group: the clicked option reports; the one it clears stays silent.
    EXPECT_EQ(Auto::Click(hwnd, L"opt_b"), Auto::Result::Done);
    EXPECT_TRUE(Auto::GetState(hwnd, L"opt_b").selected);
    EXPECT_FALSE(Auto::GetState(hwnd, L"opt_a").selected);
    EXPECT_EQ(w.Count(L"click", L"opt_b"), 1);
    EXPECT_EQ(w.Count(L"selectchanged", L"opt_b"), 1);
    EXPECT_EQ(w.Count(L"selectchanged", L"opt_a"), 0);
    // Clicking the selected grouped option keeps it; a lone option and a check box toggle.
    EXPECT_EQ(Auto::Click(hwnd, L"opt_b"), Auto::Result::Done);
    EXPECT_TRUE(Auto::GetState(hwnd, L"opt_b").selected);
    // The second click on opt_b may report a click but no change: the count of "selectchanged"
    // stays at 1, since a grouped option cannot be switched off by clicking it.
    EXPECT_EQ(w.Count(L"selectchanged", L"opt_b"), 1);
    for (const wchar_t* name : {L"opt_solo", L"check"}) {
        Auto::Click(hwnd, name);
        // Both controls begin unselected and end unselected, and each of the two clicks is one
        // change, hence the count of 2 per control.
        EXPECT_TRUE(Auto::GetState(hwnd, name).selected);
        Auto::Click(hwnd, name);
        EXPECT_FALSE(Auto::GetState(hwnd, name).selected);
        EXPECT_EQ(w.Count(L"selectchanged", name), 2);
    }
    // Disabled and hidden controls take no clicks.
    EXPECT_EQ(Auto::Click(hwnd, L"disabledbtn"), Auto::Result::Failed);
    EXPECT_EQ(Auto::Click(hwnd, L"restorebtn"), Auto::Result::Failed);
    EXPECT_EQ(Auto::Click(hwnd, L"nosuch"), Auto::Result::Failed);
    EXPECT_EQ(w.Count(L"click", L"disabledbtn"), 0);

    // Edits on page 0.
    ASSERT_EQ(Auto::SelectItem(hwnd, L"pages", 0), Auto::Result::Done);
    EXPECT_EQ(w.Count(L"tabselect", L"pages"), 1);
    // Emptied before typing so that the result does not depend on the text from the skin. The edit
    // has no focus yet, so this change is silent and the count of "textchanged" still starts from
    // 0.
    w.Find(L"nameedit")->SetText(L"");
    // The text goes a, ab, a, ac, acd, acde, acdef. It then holds five characters, the maximum, so
    // g and h are refused and report nothing; the backspace counts as a change like a letter.
    EXPECT_EQ(Auto::TypeText(hwnd, L"nameedit", L"ab\bcdefgh"), Auto::Result::Done);
    EXPECT_EQ(Auto::GetState(hwnd, L"nameedit").text, L"acdef");  // maxchar 5
    EXPECT_EQ(w.Count(L"textchanged", L"nameedit"), 7);  // a, b, backspace, c, d, e, f; g and h refused
    EXPECT_EQ(w.Count(L"setfocus", L"nameedit"), 1);
    EXPECT_TRUE(Auto::GetState(hwnd, L"nameedit").focused);
    EXPECT_EQ(Auto::PressKey(hwnd, VK_RETURN, L"nameedit"), Auto::Result::Done);
    // The Return key is reported as its own event and leaves the text of this single-line edit
    // alone. The Escape that follows must not raise the count.
    EXPECT_EQ(w.Count(L"return", L"nameedit"), 1);
    // Escape is taken by the window's default key handling before the control.
    EXPECT_EQ(Auto::PressKey(hwnd, VK_ESCAPE, L"nameedit"), Auto::Result::Done);
    EXPECT_EQ(w.Count(L"return", L"nameedit"), 1);
    // Moving the focus reports both sides.
    EXPECT_EQ(Auto::TypeText(hwnd, L"readonlyedit", L"xyz"), Auto::Result::Done);
    EXPECT_EQ(w.Count(L"killfocus", L"nameedit"), 1);
    // Typing moves the focus to the edit, which is why nameedit reports "killfocus", but a
    // read-only edit keeps its text and so has no change to report.
    EXPECT_EQ(Auto::GetState(hwnd, L"readonlyedit").text, L"fixed");
    EXPECT_EQ(w.Count(L"textchanged", L"readonlyedit"), 0);
    // Rich edits: Return is a line break when wanted, else a "return".
    Auto::TypeText(hwnd, L"notes", L"one\rtwo");
    Auto::PressKey(hwnd, VK_RETURN, L"notes");
    // The carriage return that was typed is read back as "\n". The Return key pressed afterwards
    // adds no second break to the text and, in this control, is not reported as "return" either.
    EXPECT_EQ(Auto::GetState(hwnd, L"notes").text, L"one\ntwo");
    EXPECT_EQ(w.Count(L"return", L"notes"), 0);
    Auto::PressKey(hwnd, VK_RETURN, L"singleline");
    EXPECT_EQ(w.Count(L"return", L"singleline"), 1);

    // Lists and combos on page 2.
    ASSERT_EQ(Auto::SelectItem(hwnd, L"pages", 2), Auto::Result::Done);
    auto list = Auto::GetState(hwnd, L"list");
    EXPECT_EQ(list.items, (std::vector<std::wstring>{L"zero", L"one", L"Item"}));
    // -1 stands for no selection. It is the starting state here and also what is left after the
    // selected item is removed further down.
    EXPECT_EQ(list.curSel, -1);
    EXPECT_EQ(Auto::SelectItem(hwnd, L"list", 1), Auto::Result::Done);
    EXPECT_EQ(Auto::Click(hwnd, L"li2"), Auto::Result::Done);
    EXPECT_EQ(Auto::GetState(hwnd, L"list").curSel, 2);
    EXPECT_TRUE(Auto::GetState(hwnd, L"li2").selected);
    EXPECT_FALSE(Auto::GetState(hwnd, L"li1").selected);
    EXPECT_EQ(w.Count(L"itemclick", L"li2"), 1);
    // Two changes so far: one by SelectItem from nothing to 1, one by the click from 1 to 2. This
    // is an ASSERT because the search that follows needs an "itemselect" to exist.
    ASSERT_EQ(w.Count(L"itemselect", L"list"), 2);
    // Searches backwards for the latest "itemselect". The result is a reference into w.events, so
    // it may be used just until the next notification is recorded, as a growing vector moves its
    // elements. The fallback to the first event keeps the return type satisfied and is not reached
    // after the check above.
    const Event& last = [&]() -> const Event& {
        for (auto it = w.events.rbegin(); it != w.events.rend(); ++it)
            if (it->type == L"itemselect") return *it;
        return w.events.front();
    }();
    // wParam carries the new index and lParam the one before: the click moved the selection from 1
    // to 2.
    EXPECT_EQ(last.wParam, 2u);
    EXPECT_EQ(last.lParam, 1);
    EXPECT_EQ(Auto::SelectItem(hwnd, L"list", 7), Auto::Result::Failed);
    // Removing the selected item leaves no selection; earlier items shift the index.
    auto* listUI = static_cast<CListUI*>(w.Find(L"list"));
    // The selected item is at 2. Removing index 0 moves it to 1 with the selection kept; removing
    // index 1 then removes the selected item itself, which leaves -1.
    listUI->RemoveAt(0);
    EXPECT_EQ(listUI->GetCurSel(), 1);
    listUI->RemoveAt(1);
    EXPECT_EQ(listUI->GetCurSel(), -1);

    EXPECT_EQ(Auto::GetState(hwnd, L"combo").text, L"");
    EXPECT_EQ(Auto::SelectItem(hwnd, L"combo", 1), Auto::Result::Done);
    EXPECT_EQ(Auto::GetState(hwnd, L"combo").text, L"green");
    EXPECT_EQ(w.Count(L"itemselect", L"combo"), 1);
    EXPECT_EQ(Auto::SelectItem(hwnd, L"combo", 1), Auto::Result::Done);  // same item: no report
    EXPECT_EQ(w.Count(L"itemselect", L"combo"), 1);
    // The wheel moves the selection, within the items, unless the window turned that off.
    auto* combo = static_cast<CComboUI*>(w.Find(L"combo"));
    // The table is a sequence starting from index 1. Down stays at 1, the last item, so no report;
    // up goes to 0 and makes the total 2; up again stays at the top; with scrolling off nothing
    // moves; switched on again, down returns to 1 with report 3. The reports column is a running
    // total.
    struct Wheel {
        bool scrollSelect;
        WPARAM direction;  // 1 down, 0 up
        int curSel;
        int reports;
    } wheels[] = {{true, 1, 1, 1}, {true, 0, 0, 2}, {true, 0, 0, 2}, {false, 1, 0, 2}, {true, 1, 1, 3}};
    for (const Wheel& step : wheels) {
        combo->SetScrollSelect(step.scrollSelect);
        // The event goes straight to the control, so the test needs no pointer position or native
        // wheel message. A new TEventUI per step keeps fields of the previous one from carrying
        // over.
        TEventUI wheel;
        wheel.Type = UIEVENT_SCROLLWHEEL;
        wheel.wParam = step.direction;
        combo->Event(wheel);
        EXPECT_EQ(combo->GetCurSel(), step.curSel);
        EXPECT_EQ(w.Count(L"itemselect", L"combo"), step.reports);
    }
    combo->SetAttribute(L"scrollselect", L"false");
    EXPECT_FALSE(combo->GetScrollSelect());

    for (auto& e : w.events) ASSERT_EQ(e.type.empty(), false);
    EXPECT_EQ(w.threadOfNotify, GetCurrentThreadId());
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, TextSetFromCodeIsReportedAsTheNativeEditsWould) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    // Page 0 holds both edits and is not the page shown at the start. It is brought up first so
    // that the edits are visible, as they would be for a user.
    ASSERT_EQ(Auto::SelectItem(hwnd, L"pages", 0), Auto::Result::Done);
    auto* edit = static_cast<CEditUI*>(w.Find(L"nameedit"));  // maxchar 5
    auto* notes = static_cast<CRichEditUI*>(w.Find(L"notes"));
    // The steps depend on their order: the second one gives nameedit the focus and the later ones
    // rely on it, and each "reports" value is the total for that control since the window was
    // created. nameedit and notes are counted separately, so notes starts again at 1.
    struct Step {
        const char* what;
        std::function<void()> act;
        const wchar_t* control;
        const wchar_t* text;
        int reports;  // "textchanged" of that control so far
    } steps[] = {
        {"an edit without the focus changes silently", [&] { edit->SetText(L"xy"); }, L"nameedit", L"xy", 0},
        {"with the focus a new text is reported",
         [&] {
             w.GetPaintManager()->SetFocus(edit);
             edit->SetText(L"Alt+");
         },
         L"nameedit", L"Alt+", 1},
        {"the same text again is no change", [&] { edit->SetText(L"Alt+"); }, L"nameedit", L"Alt+", 1},
        {"a text cut to the limit is reported once", [&] { edit->SetText(L"Ctrl+Tab"); }, L"nameedit", L"Ctrl+", 2},
        {"a rich edit reports focused or not", [&] { notes->SetText(L"placeholder"); }, L"notes", L"placeholder", 1},
        {"... not for the same text", [&] { notes->SetText(L"placeholder"); }, L"notes", L"placeholder", 1},
        {"... and for appended text", [&] { notes->AppendText(L"!"); }, L"notes", L"placeholder!", 2},
        {"... but not for nothing appended", [&] { notes->AppendText(L""); }, L"notes", L"placeholder!", 2},
        {"... and for emptying", [&] { notes->SetText(L""); }, L"notes", L"", 3},
    };
    for (Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Text and count are checked together. "Ctrl+Tab" has eight characters and is cut to the
        // five of "Ctrl+", and this must give one report for the final text, not a second one for
        // the cutting.
        EXPECT_EQ(w.Find(step.control)->GetText(), step.text);
        EXPECT_EQ(w.Count(L"textchanged", step.control), step.reports);
    }
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, WindowInitArrivesAfterInitWindowAndTimersTick) {
    TestWindow w(L"WfMain", L"SkinXml/Main.xml");
    // -1 means the notification has not come yet, so a missing "windowinit" cannot be mistaken for
    // one that arrived before InitWindow, which would leave 0 here.
    int initAtWindowInit = -1;
    w.onNotify = [&](TestWindow& self, TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_WINDOWINIT) initAtWindowInit = self.initCalls;
        // The third tick stops its own timer from inside its notification. The current event is
        // already recorded when this hook runs, so the comparison is true exactly during the third
        // tick.
        if (msg.sType == DUI_MSGTYPE_TIMER && self.Count(L"timer") == 3) msg.pSender->KillTimer(5);
        return false;
    };
    HWND hwnd = w.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(w.Count(L"windowinit"), 0);  // delivered once the creation is over
    // Timer 5 fires every 10 ms, but its messages are delivered once the thread pumps, so no tick
    // can be counted before PumpUntil runs. The pending "windowinit" arrives in the same pumping.
    ASSERT_TRUE(w.Find(L"eventlabel")->SetTimer(5, 10));
    ASSERT_TRUE(PumpUntil([&] { return w.Count(L"timer") >= 3; }));
    EXPECT_EQ(initAtWindowInit, 1);
    EXPECT_EQ(w.Count(L"windowinit"), 1);
    for (auto& e : w.events) {
        if (e.type == L"timer") {
            // The id given to SetTimer travels in wParam, which is how a control with several
            // timers tells them apart.
            EXPECT_EQ(e.wParam, 5u);
        }
    }
    DestroyWindow(hwnd);
}

// ---- caption buttons and system commands ----------------------------------------------------

TEST_F(WindowFramework, CaptionButtonsMinimiseMaximiseRestoreAndClose) {
    TestWindow w(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = w.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    // The pointer over a button and off it again.
    EXPECT_EQ(Auto::Hover(hwnd, L"maxbtn"), Auto::Result::Done);
    // The hot state is read before and after the pointer moves on to another control. The leave is
    // noticed because the next hover goes elsewhere, and each direction is reported once.
    EXPECT_TRUE(static_cast<CButtonUI*>(w.Find(L"maxbtn"))->IsHot());
    EXPECT_EQ(Auto::Hover(hwnd, L"nameedit"), Auto::Result::Done);
    EXPECT_FALSE(static_cast<CButtonUI*>(w.Find(L"maxbtn"))->IsHot());
    EXPECT_EQ(w.Count(L"mouseenter", L"maxbtn"), 1);
    EXPECT_EQ(w.Count(L"mouseleave", L"maxbtn"), 1);
    EXPECT_EQ(Auto::Click(hwnd, L"maxbtn"), Auto::Result::Done);
    EXPECT_TRUE(IsZoomed(hwnd));
    // The two buttons swap with the window state, and a hidden button takes no clicks. The test
    // therefore has to bring the window into the right state before it clicks either one.
    EXPECT_FALSE(Auto::GetState(hwnd, L"maxbtn").visible);
    EXPECT_TRUE(Auto::GetState(hwnd, L"restorebtn").visible);
    // Minimising a maximised window keeps the buttons as they are.
    EXPECT_EQ(Auto::Click(hwnd, L"minbtn"), Auto::Result::Done);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_TRUE(Auto::GetState(hwnd, L"restorebtn").visible);
    // restorebtn must be clicked on a window that is shown, so the minimised window is first
    // brought back to maximised. SendMessageW returns after the command was handled, and no
    // pumping is needed.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(Auto::Click(hwnd, L"restorebtn"), Auto::Result::Done);
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_TRUE(Auto::GetState(hwnd, L"maxbtn").visible);
    EXPECT_FALSE(Auto::GetState(hwnd, L"restorebtn").visible);
    // The close button posts the close; the window goes with its next messages.
    EXPECT_EQ(Auto::Click(hwnd, L"closebtn"), Auto::Result::Done);
    // The click has returned, yet the window still exists: the close waits in the queue until this
    // loop dispatches it. Checking IsWindow directly after the click would see it alive.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(w.finalCalls, 1);
    EXPECT_EQ(Auto::Click(hwnd, L"closebtn"), Auto::Result::Failed);  // gone
}

// ---- modal loops ------------------------------------------------------------------------------

TEST_F(WindowFramework, ModalLoopServesSentMessagesAndTimersAndReturnsTheCloseResult) {
    // The test needs three things to happen inside one modal loop: a message sent by another
    // thread, timer ticks on the disabled parent, and a close with a result. The hooks record each
    // of them, and the checks come after the click has returned.
    TestWindow parent(L"WfMain", L"SkinXml/Main.xml");
    HANDLE modalRunning = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Set just while the modal loop runs and null otherwise. The hooks test it before they use the
    // dialog, which lives on the stack of the click handler.
    TestWindow* dialog = nullptr;
    bool closing = false, sentServed = false, parentDisabledAtSend = false, parentDisabledAtTick = false;
    int ticks = 0;
    UINT modalResult = 0;
    bool parentEnabledAfter = false;
    // Called from both the sent message and the timer tick, because either may come last. The
    // closing flag makes the close happen once, even if further ticks arrive before the loop has
    // ended. 42 is the result that ShowModal must hand back.
    auto maybeClose = [&] {
        if (sentServed && ticks >= 2 && dialog && !closing) {
            closing = true;
            dialog->Close(42);
        }
    };
    // Answers one private message and marks the rest as not handled. The 77 is the reply that the
    // worker's SendMessageW returns, so it proves that this hook ran and not the default
    // processing.
    parent.onCustom = [&](TestWindow& self, UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
        handled = msg == WM_APP + 1;
        if (!handled) return 0;
        sentServed = true;
        parentDisabledAtSend = !IsWindowEnabled(self.GetHWND());
        maybeClose();
        return 77;
    };
    parent.onNotify = [&](TestWindow& self, TNotifyUI& msg) {
        // The timer belongs to a label of the parent. Its ticks arrive although the parent is
        // disabled, since disabling a window stops user input and not its timer messages.
        if (msg.sType == DUI_MSGTYPE_TIMER && dialog) {
            ++ticks;
            parentDisabledAtTick = !IsWindowEnabled(self.GetHWND());
            maybeClose();
        }
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"openbtn") {
            TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
            // Signals from within Create, before ShowModal starts. A message sent from another
            // thread is handled when this thread next looks for messages, so the worker may send
            // early and simply waits for its answer.
            dlg.onInit = [&](TestWindow&) { SetEvent(modalRunning); };
            if (!dlg.Create(self.GetHWND(), L"Dialog", WS_POPUP, 0)) return true;
            dlg.CenterWindow();
            // Has to be set before the timer starts and the loop runs, or the hooks would ignore
            // the ticks and could not close the dialog. It is cleared right after ShowModal
            // returns because dlg is about to leave its scope.
            dialog = &dlg;
            self.Find(L"eventlabel")->SetTimer(9, 10);
            modalResult = dlg.ShowModal();
            dialog = nullptr;
            self.Find(L"eventlabel")->KillTimer(9);
            // Taken directly after the loop, inside the handler, so it shows that ShowModal itself
            // enabled the parent again before returning.
            parentEnabledAfter = IsWindowEnabled(self.GetHWND()) != FALSE;
            return true;
        }
        return false;
    };
    HWND hwnd = parent.Create(nullptr, L"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);

    LRESULT sendReply = 0;
    // A separate thread is needed because a SendMessageW from the window's own thread would call
    // the window procedure directly and prove nothing about the modal loop. The reply is written
    // before the join and read after it, so the two threads do not race.
    std::thread worker([&] {
        WaitForSingleObject(modalRunning, INFINITE);
        sendReply = SendMessageW(hwnd, WM_APP + 1, 0, 0);
    });
    // The click runs here, on the window's thread: its handler runs the modal loop.
    EXPECT_EQ(Auto::Click(hwnd, L"openbtn"), Auto::Result::Done);
    worker.join();
    EXPECT_EQ(modalResult, 42u);
    EXPECT_EQ(sendReply, 77);
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(parentDisabledAtSend);
    EXPECT_TRUE(parentDisabledAtTick);
    EXPECT_TRUE(parentEnabledAfter);
    EXPECT_EQ(FindWindowW(L"WfDialog", nullptr), nullptr);
    CloseHandle(modalRunning);
    DestroyWindow(hwnd);
}

TEST_F(WindowFramework, QuitDuringAModalLoopEndsItAndReachesTheOuterLoop) {
    TestWindow parent(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = parent.Create(nullptr, L"Parent", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
    // The quit is already pending when ShowModal begins. The loop has to end on it with result 0
    // and put it back, otherwise the application's outer loop would go on running.
    dlg.onInit = [](TestWindow&) { PostQuitMessage(3); };
    ASSERT_NE(dlg.Create(hwnd, L"Dialog", WS_POPUP, 0), nullptr);
    EXPECT_EQ(dlg.ShowModal(), 0u);
    EXPECT_TRUE(IsWindow(dlg.GetHWND()));  // left open: the loop ended by the quit
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);  // the quit is there for the outer loop
    // GetMessageW returns 0 for the quit message and the exit code is in wParam, so the 3 has
    // passed through the modal loop unchanged.
    EXPECT_EQ(msg.wParam, 3u);
    // Ending the loop by a quit does not close the dialog, so it is destroyed here, before the
    // window that owns it.
    DestroyWindow(dlg.GetHWND());
    DestroyWindow(hwnd);
}

// ---- automation across threads -------------------------------------------------------------

TEST_F(WindowFramework, AutomationDrivesAModalDialogFromAnotherThread) {
    TestWindow main(L"WfMain", L"SkinXml/Main.xml");
    main.quitOnFinal = true;
    main.onNotify = [](TestWindow& self, TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"openbtn") {
            // Copied before the dialog opens and captured by value below, so the greeting and the
            // result use the name as it was when the button was clicked.
            std::wstring name = self.Find(L"nameedit")->GetText().str();
            TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
            // Runs inside Create, so the greeting is in place before the dialog is shown and
            // another thread can read it as soon as it finds the window.
            dlg.onInit = [name](TestWindow& d) { d.Find(L"greeting")->SetText((L"Hello, " + name).c_str()); };
            // Returning true for everything shuts out the base class, so inside this dialog the
            // two Close calls are what a click leads to. Their ids come back as the result of
            // ShowModal.
            dlg.onNotify = [](TestWindow& d, TNotifyUI& m) {
                if (m.sType == DUI_MSGTYPE_CLICK && m.pSender->GetName() == L"okbtn") d.Close(IDOK);
                if (m.sType == DUI_MSGTYPE_CLICK && m.pSender->GetName() == L"cancelbtn") d.Close(IDCANCEL);
                return true;
            };
            if (!dlg.Create(self.GetHWND(), L"Greeting", WS_POPUP, 0)) return true;
            UINT r = dlg.ShowModal();
            // Written on the UI thread after the dialog has closed and before that thread returns
            // to its outer loop. The script waits for the dialog to go and then reads, for
            // example, "OK:Alice".
            self.Find(L"resultlabel")->SetText(((r == IDOK ? L"OK:" : L"Cancel:") + name).c_str());
            return true;
        }
        if (msg.sType == DUI_MSGTYPE_RETURN) self.Find(L"eventlabel")->SetText(L"return pressed");
        return false;
    };
    ASSERT_NE(main.Create(nullptr, L"Main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0), nullptr);

    // A failing ASSERT returns from this lambda and not from the thread function, so the closing
    // steps that follow the script in the driver still run.
    auto script = [](HWND h) {
        EXPECT_EQ(Auto::GetWindowTitle(h), L"Main window");
        EXPECT_EQ(Auto::TypeText(h, L"nameedit", L"Alice"), Auto::Result::Done);
        // Without a control name the key goes to the window as it stands; the focus is in nameedit
        // since the typing just before. The handler's label text shows that the key became a
        // "return" notification.
        EXPECT_EQ(Auto::PressKey(h, VK_RETURN), Auto::Result::Done);
        EXPECT_EQ(Auto::GetState(h, L"eventlabel").text, L"return pressed");
        for (const wchar_t* button : {L"okbtn", L"cancelbtn"}) {
            // The click opens the modal dialog: it returns while the loop runs.
            EXPECT_EQ(Auto::Click(h, L"openbtn"), Auto::Result::ModalRunning);
            HWND d = Auto::FindTopWindow(L"WfDialog", nullptr);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(Auto::GetState(d, L"greeting").text, L"Hello, Alice");
            EXPECT_FALSE(IsWindowEnabled(h));
            EXPECT_EQ(Auto::Click(d, button), Auto::Result::Done);
            EXPECT_TRUE(Auto::WaitForWindowGone(d));
            EXPECT_EQ(Auto::GetState(h, L"resultlabel").text,
                      std::wstring(button) == L"okbtn" ? L"OK:Alice" : L"Cancel:Alice");
            EXPECT_TRUE(IsWindowEnabled(h));
        }
        EXPECT_FALSE(Auto::GetState(h, L"nosuch").found);
        EXPECT_EQ(Auto::FindTopWindow(L"WfNoSuchClass", nullptr, 0), nullptr);
    };
    // The automation runs in its own thread because this test's thread is busy in MessageLoop
    // below, including the nested modal loops. The window must exist before the thread starts,
    // which the creation above ensures.
    std::thread driver([&] {
        HWND h = Auto::FindTopWindow(L"WfMain", L"Main window");
        EXPECT_NE(h, nullptr);
        if (h) script(h);
        // Also after a failed step, so that the UI thread's loop ends.
        if (HWND d = Auto::FindTopWindow(L"WfDialog", nullptr, 0)) Auto::Close(d);
        EXPECT_EQ(Auto::Close(main.GetHWND()), Auto::Result::Done);
        EXPECT_TRUE(Auto::WaitForWindowGone(main.GetHWND()));
    });
    // Has to run on the thread that created the main window. quitOnFinal turns the driver's close
    // into the quit that ends it, and the driver is joined before main leaves scope, since the
    // driver still uses it.
    CPaintManagerUI::MessageLoop();  // ends when the main window is gone
    driver.join();
    EXPECT_EQ(main.finalCalls, 1);
    if (IsWindow(main.GetHWND())) DestroyWindow(main.GetHWND());  // only after a failed driver
}

// ---- popup menus -----------------------------------------------------------------------------

class TestMenu : public CMenuWnd {
public:
    // The list of clicks belongs to the test and must outlive the menu, because the menu deletes
    // itself with its window. For the same reason the focus list, which is a member, may be read
    // just while the menu is open.
    explicit TestMenu(std::vector<std::wstring>* clicks) : m_clicks(clicks) {}
    // Records first and calls the base class last, since the base handling of an item click goes
    // on to close the menu. An entry is class and name, such as "MenuElementUI:item_exit".
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == DUI_MSGTYPE_ITEMCLICK) m_clicks->push_back(std::wstring(msg.pSender->GetClass()) + L":" + msg.pSender->GetName().str());
        if (msg.sType == DUI_MSGTYPE_SETFOCUS || msg.sType == DUI_MSGTYPE_KILLFOCUS)
            focus.push_back(msg.sType.str() + L":" + msg.pSender->GetName().str());
        CMenuWnd::Notify(msg);
    }

    std::vector<std::wstring> focus;

private:
    std::vector<std::wstring>* m_clicks;
};

TEST_F(WindowFramework, MenuItemClickIsReportedToTheOwnerAndTheMenuFreesItself) {
    TestWindow owner(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    std::vector<std::wstring> clicks;
    // Created with new and not deleted here: the menu owns itself and is freed when its window is
    // destroyed. After a choice or a close the pointer must not be used, so the test keeps the
    // window handle for its later checks.
    auto* menu = new TestMenu(&clicks);
    ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{500, 400}, owner.GetPaintManager(), nullptr,
                           eMenuAlignment_Right | eMenuAlignment_Bottom));
    HWND menuHwnd = Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0);
    ASSERT_NE(menuHwnd, nullptr);
    EXPECT_EQ(GetWindow(menuHwnd, GW_OWNER), hwnd);
    RECT rc{};
    GetWindowRect(menuHwnd, &rc);
    EXPECT_EQ(rc.right, 500);  // the point is the bottom-right corner
    EXPECT_EQ(rc.bottom, 400);
    // The skin makes the menu 160 wide, and with right alignment the given x is the right edge:
    // 500 - 160 = 340.
    EXPECT_EQ(rc.left, 340);
    EXPECT_EQ(Auto::GetState(menuHwnd, L"menulb").text, L"Settings");
    // The item list scrolls: its bar can be narrowed and its arrows hidden, as menus do.
    auto* list = static_cast<CMenuUI*>(menu->GetPaintManager()->FindControl(L"menulist"));
    ASSERT_NE(list->GetVerticalScrollBar(), nullptr);
    EXPECT_EQ(list->GetHorizontalScrollBar(), nullptr);
    EXPECT_FALSE(list->GetVerticalScrollBar()->GetShowButton1());
    EXPECT_TRUE(list->GetVerticalScrollBar()->GetShowButton2());
    list->GetVerticalScrollBar()->SetFixedWidth(10);
    EXPECT_EQ(Auto::Click(menuHwnd, L"item_hidden"), Auto::Result::Failed);
    // The pointer moving over the items focuses them in turn (the skins' hot look).
    EXPECT_EQ(Auto::Hover(menuHwnd, L"item_settings"), Auto::Result::Done);
    EXPECT_EQ(Auto::Hover(menuHwnd, L"item_exit"), Auto::Result::Done);
    EXPECT_EQ(menu->focus, (std::vector<std::wstring>{L"setfocus:item_settings", L"killfocus:item_settings",
                                                      L"setfocus:item_exit"}));

    EXPECT_EQ(Auto::Click(menuHwnd, L"item_exit"), Auto::Result::Done);
    EXPECT_EQ(clicks, (std::vector<std::wstring>{L"MenuElementUI:item_exit"}));
    // The choice is seen in two places: the menu's own "itemclick" and a "menu" notification that
    // reaches the owner, with the item as sender.
    EXPECT_EQ(owner.Count(L"menu", L"item_exit"), 1);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(menuHwnd); }));  // freed with its window (ASan checks)

    // Escape closes a menu without a choice; so does the focus moving to the owner.
    for (int way = 0; way < 2; ++way) {
        auto* other = new TestMenu(&clicks);
        ASSERT_TRUE(other->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{10, 10}, owner.GetPaintManager()));
        HWND h = other->GetHWND();
        RECT r{};
        GetWindowRect(h, &r);
        // Without an alignment argument the given x is the left edge of the menu.
        EXPECT_EQ(r.left, 10);
        if (way == 0)
            Auto::PressKey(h, VK_ESCAPE);
        else
            SetFocus(hwnd);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
    }
    // Both totals are unchanged from the click before, so closing a menu without a choice reports
    // nothing to the menu or to its owner.
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(owner.Count(L"menu"), 1);

    // A menu whose skin is missing frees itself and says so.
    Captured().Clear();
    EXPECT_FALSE((new TestMenu(&clicks))->Init(nullptr, _T("SkinXml/NoMenu.xml"), POINT{0, 0}, owner.GetPaintManager()));
    EXPECT_NE(Captured().Text().find("NoMenu.xml"), std::string::npos);
    DestroyWindow(hwnd);
}

// A window's handler for the items of a menu it opened (the framework frees
// the menu; the handler only records).
struct MenuItemWatcher {
    std::vector<std::wstring> seen;
    // Delegates pass a void pointer; for OnNotify it is a TNotifyUI. Returning true lets the
    // notification travel on, so watching does not change what the menu does.
    bool OnItem(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        seen.push_back(msg->sType.str() + L":" + msg->pSender->GetName().str());
        return true;
    }
};

TEST_F(WindowFramework, ChosenMenuItemIsPostedAsACommandRecordThatIsFreedExactlyOnce) {
    TestWindow owner(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    // The strings are copied because the record may be freed before the checks run; the address is
    // kept as a value and must not be read through. The two flags start out as the opposite of
    // what is expected, so a free that did not take place would be noticed.
    struct Received {
        std::wstring name, userData, text;
        void* record = nullptr;
        bool firstFree = false, secondFree = true;
    };
    std::vector<Received> received;
    bool freeIt = true;
    // Setting handled to FALSE leads to the framework's default handling after this hook. That
    // handling meets a record which may or may not have been freed already, and both rounds must
    // end with it freed once.
    owner.onCustom = [&](TestWindow&, UINT msg, WPARAM wParam, LPARAM, BOOL& handled) -> LRESULT {
        handled = FALSE;
        if (msg != WM_MENUCLICK) return 0;
        auto* cmd = reinterpret_cast<MenuCmd*>(wParam);
        Received r{cmd->szName.str(), cmd->szUserData.str(), cmd->szText.str(), cmd};
        if (freeIt) {
            r.firstFree = CPaintManagerUI::DeletePtr(cmd);
            r.secondFree = CPaintManagerUI::DeletePtr(cmd);  // a second free is refused
        }
        received.push_back(r);
        return 0;  // the framework's default handling follows, as window code does
    };
    EXPECT_FALSE(CPaintManagerUI::DeletePtr(nullptr));
    int notAMenuCmd = 0;
    // A null pointer and the address of something that is no command record are both refused
    // without being freed. This is what makes a second DeletePtr on the same record harmless: it
    // is answered with false.
    EXPECT_FALSE(CPaintManagerUI::DeletePtr(&notAMenuCmd));

    std::vector<std::wstring> clicks;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        freeIt = round == 0;  // round 1: the window leaves the record to the framework
        auto* menu = new TestMenu(&clicks);
        ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{500, 400}, owner.GetPaintManager(), nullptr,
                               eMenuAlignment_Right | eMenuAlignment_Bottom));
        HWND menuHwnd = menu->GetHWND();
        CControlUI* exitItem = menu->GetPaintManager()->FindControl(L"item_exit");
        // Changed after the menu was built, so the posted record must take its user data and text
        // from the item at the moment of the click, not from the skin.
        exitItem->SetUserData(L"42");
        exitItem->SetText(L"Leave");
        // The window watches the items of its menu: the pointer entering and
        // leaving an item is reported to it besides the item's focus.
        MenuItemWatcher watcher;
        for (const wchar_t* item : {L"item_settings", L"item_exit"})
            menu->GetPaintManager()->FindControl(item)->OnNotify += MakeDelegate(&watcher, &MenuItemWatcher::OnItem);
        EXPECT_EQ(Auto::Hover(menuHwnd, L"item_settings"), Auto::Result::Done);
        EXPECT_EQ(Auto::Hover(menuHwnd, L"item_exit"), Auto::Result::Done);
        // The order of a move is fixed: the new item gets the focus before "mouseenter", and on
        // leaving, "mouseleave" comes before "killfocus". The old item is finished before the new
        // one starts.
        EXPECT_EQ(watcher.seen, (std::vector<std::wstring>{L"setfocus:item_settings", L"mouseenter:item_settings",
                                                           L"mouseleave:item_settings", L"killfocus:item_settings",
                                                           L"setfocus:item_exit", L"mouseenter:item_exit"}));

        EXPECT_EQ(Auto::Click(menuHwnd, L"item_exit"), Auto::Result::Done);
        // Waits for both the posted command and the end of the menu window. The second part also
        // matters for watcher, which is declared inside the loop: the items that hold delegates to
        // it must be gone before it leaves scope.
        ASSERT_TRUE(PumpUntil([&] { return received.size() == static_cast<size_t>(round + 1) && !IsWindow(menuHwnd); }));
        const Received& r = received.back();
        EXPECT_EQ(r.name, L"item_exit");
        EXPECT_EQ(r.userData, L"42");
        EXPECT_EQ(r.text, L"Leave");
        if (freeIt) {
            EXPECT_TRUE(r.firstFree);
            EXPECT_FALSE(r.secondFree);
        }
        // Either way the record is gone once the message has been handled.
        EXPECT_FALSE(CPaintManagerUI::DeletePtr(r.record));
    }

    // A command still queued when the owner goes is freed with it (ASan checks).
    auto* menu = new TestMenu(&clicks);
    ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{10, 10}, owner.GetPaintManager()));
    EXPECT_EQ(Auto::Click(menu->GetHWND(), L"item_settings"), Auto::Result::Done);
    // Nothing is pumped between the click and this line, so the command is still in the queue when
    // its receiver goes. The count stays at 2, as the hook never sees this third command.
    DestroyWindow(hwnd);
    EXPECT_EQ(received.size(), 2u);
    // Empties the thread's queue. All tests share this thread, so messages left here would turn up
    // in the loop of a later one.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST_F(WindowFramework, MenuResizesToItsShownItemsKeepingItsAlignedCorner) {
    TestWindow owner(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = owner.Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    std::vector<std::wstring> clicks;
    // The point is 100,100 in each case and the expected rectangle follows from size and
    // alignment. Right and bottom: 100 - 160 = -60 and 100 - 60 = 40. Item width 200 with one item
    // shown: 300 and 130. Right and top with width 200: 100 - 200 = -100, the top stays at 100.
    struct Case {
        DWORD alignment;
        int settingsWidth;  // 0: as the skin says
        bool exitShown;
        RECT expected;
    } cases[] = {
        // Two shown items of 30: 60 high, the skin's 160 wide.
        {eMenuAlignment_Left | eMenuAlignment_Top, 0, true, {100, 100, 260, 160}},
        {eMenuAlignment_Right | eMenuAlignment_Bottom, 0, true, {-60, 40, 100, 100}},
        // A wider item widens the menu; a hidden one takes no room.
        {eMenuAlignment_Left | eMenuAlignment_Top, 200, false, {100, 100, 300, 130}},
        {eMenuAlignment_Right | eMenuAlignment_Top, 200, true, {-100, 100, 100, 160}},
    };
    for (const Case& c : cases) {
        auto* menu = new TestMenu(&clicks);
        ASSERT_TRUE(menu->Init(nullptr, _T("SkinXml/Menu.xml"), POINT{100, 100}, owner.GetPaintManager(), nullptr,
                               c.alignment));
        HWND h = menu->GetHWND();
        CPaintManagerUI* pm = menu->GetPaintManager();
        // Width and visibility are changed before ResizeMenu, which measures the items as they are
        // at the call; the window keeps its old size until then.
        if (c.settingsWidth) pm->FindControl(L"item_settings")->SetFixedWidth(c.settingsWidth);
        pm->FindControl(L"item_exit")->SetVisible(c.exitShown);
        menu->ResizeMenu();
        RECT rc{};
        GetWindowRect(h, &rc);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
        // Destroying the window also frees the menu object, so menu and pm are not used after this
        // line.
        DestroyWindow(h);
    }
    DestroyWindow(hwnd);
}

// ---- handlers attached to controls ---------------------------------------------------------

struct ItemHandler {
    std::vector<std::wstring>* log = nullptr;
    bool refuseMenu = true;
    // The return value decides whether the notification goes on: false stops it at the control.
    // Here that is the case for "menu" while refuseMenu is set; it is logged before the decision
    // either way.
    bool OnNotify(void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        log->push_back(L"handler:" + msg->sType.str());
        return !(refuseMenu && msg->sType == DUI_MSGTYPE_MENU);
    }
    // Attached to OnEvent, so the pointer is a TEventUI and not a notification. Refusing the
    // button release keeps it from the control, and since a click is completed by the release, no
    // "click" follows.
    bool SwallowRelease(void* param) { return static_cast<TEventUI*>(param)->Type != UIEVENT_BUTTONUP; }
};

TEST_F(WindowFramework, ControlHandlersSeeNotificationsFirstAndMayRefuseThem) {
    TestWindow w(L"WfMain", L"SkinXml/Main.xml");
    std::vector<std::wstring> log;
    w.onNotify = [&](TestWindow&, TNotifyUI& msg) {
        if (msg.pSender && msg.pSender->GetName() == L"openbtn") log.push_back(L"window:" + msg.sType.str());
        return false;
    };
    HWND hwnd = w.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    CControlUI* button = w.Find(L"openbtn");
    ItemHandler handler{&log};
    // A delegate is identified by object and method together, so an equal one made later removes
    // it. The handler is referenced and not copied, which means it has to live as long as it is
    // attached.
    button->OnNotify += MakeDelegate(&handler, &ItemHandler::OnNotify);
    EXPECT_EQ(button->OnNotify.GetCount(), 1u);

    // The steps build on each other: the context menu stays enabled from the third step on, and
    // the event handler is added after the notification handler was removed. Reordering them
    // changes the expected logs.
    struct Step {
        const char* what;
        std::function<void()> setUp;
        bool rightClick;
        std::vector<std::wstring> expected;
    } steps[] = {
        {"a click reaches the handler, then the window", [] {}, false, {L"handler:click", L"window:click"}},
        {"without a context menu a right click reports nothing", [] {}, true, {}},
        {"a refused notification stops at the handler", [&] { button->SetContextMenuUsed(true); }, true,
         {L"handler:menu"}},
        {"an accepted one goes on", [&] { handler.refuseMenu = false; }, true, {L"handler:menu", L"window:menu"}},
        {"a removed handler sees nothing",
         [&] { button->OnNotify -= MakeDelegate(&handler, &ItemHandler::OnNotify); }, false, {L"window:click"}},
        {"an event handler can keep the control from acting",
         [&] { button->OnEvent += MakeDelegate(&handler, &ItemHandler::SwallowRelease); }, false, {}},
    };
    for (Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.setUp();
        // Cleared after setUp, so that just the effects of the click are compared.
        log.clear();
        auto r = step.rightClick ? Auto::RightClick(hwnd, L"openbtn") : Auto::Click(hwnd, L"openbtn");
        EXPECT_EQ(r, Auto::Result::Done);
        EXPECT_EQ(log, step.expected);
    }
    EXPECT_TRUE(button->OnNotify.IsEmpty());
    // Removing what was never added changes nothing; a hidden control takes no right click.
    button->OnEvent -= MakeDelegate(&handler, &ItemHandler::OnNotify);
    // The object is the same but the method differs from the one attached, so nothing matches and
    // the count stays at 1.
    EXPECT_EQ(button->OnEvent.GetCount(), 1u);
    button->SetVisible(false);
    EXPECT_EQ(Auto::RightClick(hwnd, L"openbtn"), Auto::Result::Failed);
    DestroyWindow(hwnd);
}

// A pre-filter as a window that reads shortcuts installs it: it takes one key.
struct KeyTaker : IMessageFilterUI {
    std::vector<std::pair<UINT, WPARAM>> seen;
    UINT takenKey = VK_TAB;
    // Leaves a record of each message it is shown and sets bHandled in both directions. True for
    // the chosen key means the message is taken and not dispatched; for the rest it goes on to its
    // window.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
        seen.emplace_back(uMsg, wParam);
        bHandled = uMsg == WM_KEYDOWN && wParam == takenKey;
        return 0;
    }
};

TEST_F(WindowFramework, PreFiltersSeeTheThreadsMessagesBeforeTheyAreDispatched) {
    TestWindow settings(L"WfMain", L"SkinXml/Main.xml");
    TestWindow other(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
    std::vector<std::pair<HWND, UINT>> dispatched;
    for (TestWindow* w : {&settings, &other})
        w->onCustom = [&](TestWindow& self, UINT msg, WPARAM, LPARAM, BOOL& handled) -> LRESULT {
            // Notes just the two kinds of message the table uses, since a window receives many
            // others. With handled set to FALSE the normal processing is left as it is.
            if (msg == WM_KEYDOWN || msg == WM_USER + 50) dispatched.emplace_back(self.GetHWND(), msg);
            handled = FALSE;
            return 0;
        };
    HWND hs = settings.Create(nullptr, L"Settings", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    HWND ho = other.Create(nullptr, L"Other", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(hs, nullptr);
    ASSERT_NE(ho, nullptr);
    KeyTaker taker;
    EXPECT_TRUE(settings.GetPaintManager()->AddPreMessageFilter(&taker));
    EXPECT_FALSE(settings.GetPaintManager()->AddPreMessageFilter(&taker));  // once only

    struct Row {
        HWND to;
        UINT msg;
        WPARAM wParam;
        bool filterSees;
        bool dispatched;
    } rows[] = {
        {hs, WM_KEYDOWN, VK_TAB, true, false},   // taken by the filter
        {hs, WM_KEYDOWN, 'A', true, true},       // seen, then handled as usual
        {ho, WM_KEYDOWN, VK_TAB, true, false},   // keys of the whole thread
        {hs, WM_USER + 50, 0, true, true},       // other messages of its own window
        {ho, WM_USER + 50, 0, false, true},      // but not those of other windows
    };
    // Posted and not sent, because filters act on messages the loop takes from the queue, while a
    // sent message goes directly to the window procedure. The quit is retrieved after the posted
    // messages, so MessageLoop handles all five rows before it returns.
    for (const Row& r : rows) PostMessageW(r.to, r.msg, r.wParam, 0);
    PostQuitMessage(0);
    CPaintManagerUI::MessageLoop();

    // The expected lists are derived from the table's flags in posting order, so the comparison
    // checks the order as well as the content.
    std::vector<std::pair<UINT, WPARAM>> expectSeen;
    std::vector<std::pair<HWND, UINT>> expectDispatched;
    for (const Row& r : rows) {
        if (r.filterSees) expectSeen.emplace_back(r.msg, r.wParam);
        if (r.dispatched) expectDispatched.emplace_back(r.to, r.msg);
    }
    // The filter is also shown messages the system adds for its window, whose number and kind
    // vary. They are dropped so that the comparison covers the posted ones alone.
    std::erase_if(taker.seen, [](auto& m) { return m.first != WM_KEYDOWN && m.first != WM_USER + 50; });
    EXPECT_EQ(taker.seen, expectSeen);
    EXPECT_EQ(dispatched, expectDispatched);

    // Removed, it sees nothing more.
    EXPECT_TRUE(settings.GetPaintManager()->RemovePreMessageFilter(&taker));
    taker.seen.clear();
    PostMessageW(hs, WM_KEYDOWN, VK_TAB, 0);
    PostQuitMessage(0);
    CPaintManagerUI::MessageLoop();
    EXPECT_TRUE(taker.seen.empty());
    EXPECT_EQ(dispatched.back(), (std::pair<HWND, UINT>{hs, WM_KEYDOWN}));
    DestroyWindow(ho);
    DestroyWindow(hs);
}

// ---- hosted native windows and the web browser control ------------------------------------------

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST_F(WindowFramework, HostedWindowFollowsItsControlAndItsTabPage) {
    // The structure is zeroed first so that unused fields are empty, and cbSize must be set for
    // the registration to be accepted.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = L"WfHosted";
    RegisterClassExW(&wc);
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    // Created as a child without the visible style, so it starts hidden. It becomes visible
    // through the control and not through its own creation.
    HWND hosted = CreateWindowExW(0, L"WfHosted", L"", WS_CHILD, 0, 0, 10, 10, hwnd, nullptr, nullptr, nullptr);
    ASSERT_NE(hosted, nullptr);

    // Without a hosted window the control behaves like any other.
    auto* host = static_cast<HostWindowUI*>(w.Find(L"windowui"));
    host->SetPos(RECT{1, 2, 3, 4});
    host->SetVisible(false);
    host->SetVisible(true);

    host->Attach(hosted);
    // The attached window takes its place from this call: left 20, width 220 - 20 = 200, height
    // 130 - 30 = 100.
    host->SetPos(RECT{20, 30, 220, 130});
    RECT rc{};
    GetWindowRect(hosted, &rc);
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 100);
    auto* pages = static_cast<CTabLayoutUI*>(w.Find(L"pages"));
    // page2 holds the host control, so selecting index 2 shows the hosted window and selecting
    // another page hides it. The control's own flag stays true during this; the change reaches it
    // through SetInternVisible.
    pages->SelectItem(2);
    EXPECT_TRUE(IsWindowVisible(hosted));
    pages->SelectItem(0);  // hiding the page hides the hosted window
    EXPECT_FALSE(IsWindowVisible(hosted));
    pages->SelectItem(2);
    EXPECT_TRUE(IsWindowVisible(hosted));
    host->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(hosted));
    // The control does not own the window.
    pages->Remove(w.Find(L"page2"));
    EXPECT_TRUE(IsWindow(hosted));
    // Removing the page frees its controls, so host is not used after this. The tab falls back
    // from index 2, which no longer exists, to 1, the last page left.
    EXPECT_EQ(w.Find(L"windowui"), nullptr);
    EXPECT_EQ(pages->GetCurSel(), 1);
    EXPECT_TRUE(w.Find(L"opt_a")->IsVisible());
    pages->SelectItem(0);
    pages->RemoveAt(0);  // the shown page goes: the next one is shown in its place
    // The index stays 0 but now means the former page 1, which is why opt_a is visible and the
    // edit of the removed page can no longer be found.
    EXPECT_EQ(pages->GetCurSel(), 0);
    EXPECT_TRUE(w.Find(L"opt_a")->IsVisible());
    EXPECT_EQ(w.Find(L"nameedit"), nullptr);
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(hosted));  // a child goes with its parent window
}

class RecordingHandler : public CWebBrowserEventHandler {
public:
    // Sets cancel in both directions: a URL that contains "blocked" is stopped, others go on. The
    // attempt is logged before the decision, so a blocked navigation leaves a "before" entry
    // without a "complete".
    void BeforeNavigate2(LPCTSTR url, bool& cancel) override {
        log.push_back(std::wstring(L"before:") + url);
        cancel = std::wstring(url).find(L"blocked") != std::wstring::npos;
    }
    void NavigateComplete2(LPCTSTR url) override { log.push_back(std::wstring(L"complete:") + url); }
    void DocumentComplete(LPCTSTR url) override { log.push_back(std::wstring(L"document:") + url); }
    // Logs the page that asked and the address it wants, and leaves cancel as the caller set it.
    void NewWindow3(bool& cancel, DWORD, LPCTSTR context, LPCTSTR url) override {
        log.push_back(std::wstring(L"newwindow:") + context + L">" + url);
    }
    // Reports success just when there is an object to hand out. With E_NOTIMPL the browser control
    // answers null to the page.
    HRESULT GetExternal(IDispatch** ppDispatch) override {
        *ppDispatch = external;
        return external ? S_OK : E_NOTIMPL;
    }
    std::vector<std::wstring> log;
    IDispatch* external = nullptr;
};

TEST_F(WindowFramework, WebBrowserReportsNavigationsAndPageRequests) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    auto* web = static_cast<CWebBrowserUI*>(w.Find(L"web"));
    EXPECT_TRUE(web->IsCreated());
    EXPECT_EQ(web->GetUrl(), L"about:home");  // autonavi, once
    // The navigation set in the skin happens during creation, before the handler is attached, so
    // it is in the count but not in the handler's log.
    EXPECT_EQ(web->GetNavigationCount(), 1);
    RecordingHandler handler;
    web->SetWebBrowserEventHandler(&handler);
    // An empty URL is refused before the handler is asked; it leaves no "before" entry in the log
    // below.
    EXPECT_FALSE(web->Navigate2(L""));
    EXPECT_FALSE(web->Navigate2(L"https://example.test/blocked"));
    EXPECT_TRUE(web->Navigate2(L"https://example.test/a"));
    EXPECT_TRUE(web->PageRequestNewWindow(L"https://example.test/popup"));
    // The history holds about:home and the accepted page. Going back logs "complete" for the
    // earlier page but no "before", and the blocked URL did not enter the history.
    EXPECT_TRUE(web->GoBack());
    EXPECT_EQ(web->GetUrl(), L"about:home");
    EXPECT_EQ(web->PageContextMenu(POINT{1, 1}), E_NOTIMPL);
    // The page's external object is the handler's, asked for each time.
    EXPECT_EQ(web->PageGetExternal(), nullptr);
    int dispatchStandIn = 0;
    // Just the pointer value is compared. There is no IDispatch behind it, so no method may be
    // called through it.
    handler.external = reinterpret_cast<IDispatch*>(&dispatchStandIn);
    EXPECT_EQ(web->PageGetExternal(), handler.external);
    // With no handler the external object is null again, although handler.external is still set:
    // the control asks the current handler and keeps no copy.
    web->SetWebBrowserEventHandler(nullptr);
    EXPECT_EQ(web->PageGetExternal(), nullptr);
    web->SetWebBrowserEventHandler(&handler);
    EXPECT_EQ(handler.log, (std::vector<std::wstring>{
                               L"before:https://example.test/blocked",
                               L"before:https://example.test/a",
                               L"complete:https://example.test/a",
                               L"document:https://example.test/a",
                               L"newwindow:https://example.test/a>https://example.test/popup",
                               L"complete:about:home",
                           }));
    DestroyWindow(hwnd);
}

// ---- strings -----------------------------------------------------------------------------------

// Looks a text of one column up in a string table and returns another column,
// the way code walks an XML resource with the markup nodes.
bool Translate(const CMarkup& table, LPCTSTR from, LPCTSTR to, LPCTSTR text, CDuiString& result) {
    // Goes over the "Language" rows alone; GetSibling with a name passes over other elements such
    // as "Other". An empty table gives an invalid first node, and the loop does not start.
    for (CMarkupNode row = table.GetRoot().GetChild(L"Language"); row.IsValid(); row = row.GetSibling(L"Language")) {
        // A row without the source column needs no check of its own: the missing child answers an
        // empty string, which does not equal a non-empty search text.
        if (row.GetChild(from).GetAttributeValue(L"Content") != text) continue;
        CMarkupNode cell = row.GetChild(to);
        // The first matching row decides, even when it lacks the wanted column. "Password" to
        // "Russia" finds the second row, sees no such cell and returns false without looking
        // further, and result keeps its old value.
        return cell.IsValid() && cell.GetAttributeValue(L"Content", result);
    }
    return false;
}

TEST(DuiMarkup, DocumentsAreWalkedByElementsAndAttributes) {
    // The sample mixes what a walk has to cope with: a comment, loose text, a foreign element, a
    // row with fewer columns and a repeated source text. The bytes C3 A9 are the UTF-8 form of the
    // character U+00E9 that the table expects.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Languages>\n"
        "  <!-- login window -->\n"
        "  <Language><English Content=\"Email or Nickname\" NumId=\"1\"/>"
        "<France Content=\"Email ou pseudo\" NumId=\"4\"/><Russia Content=\"*#^_^#*\" NumId=\"6\"/></Language>\n"
        "  text between rows\n"
        "  <Other/>\n"
        "  <Language><English Content=\"Password\"/><France Content=\"Mot de passe \xC3\xA9\"/></Language>\n"
        "  <Language><English Content=\"Email or Nickname\"/><France Content=\"second match\"/></Language>\n"
        "</Languages>";
    CMarkup table;
    EXPECT_FALSE(table.GetRoot().IsValid());
    ASSERT_TRUE(table.Load(xml.data(), xml.size(), L"resource 105"));
    CMarkupNode root = table.GetRoot();
    EXPECT_EQ(root.GetName(), L"Languages");
    EXPECT_FALSE(root.GetParent().IsValid());
    CMarkupNode first = root.GetChild();
    EXPECT_EQ(first.GetName(), L"Language");  // comments and text are skipped
    EXPECT_EQ(first.GetParentName(), L"Languages");
    // The next sibling is "Other" and not the second "Language": without a name the walk stops at
    // each element, but text between the rows is no element.
    EXPECT_EQ(first.GetSibling().GetName(), L"Other");
    CMarkupNode english = first.GetChild();
    EXPECT_EQ(english.GetAttributeCount(), 2);
    EXPECT_EQ(english.GetAttributeName(1), L"NumId");
    EXPECT_EQ(english.GetAttributeValue(1), L"1");
    // There are two attributes, so 2 is one past the last index. Out-of-range indexes on either
    // side give an empty string, and callers can read by index without a check.
    EXPECT_EQ(english.GetAttributeValue(2), L"");
    EXPECT_EQ(english.GetAttributeValue(-1), L"");
    EXPECT_TRUE(english.HasAttribute(L"Content"));
    EXPECT_FALSE(english.HasAttribute(L"content"));  // XML names are exact

    struct Row {
        const wchar_t* to;
        const wchar_t* text;
        bool found;
        const wchar_t* result;
    } rows[] = {
        {L"France", L"Email or Nickname", true, L"Email ou pseudo"},  // the first matching row wins
        {L"France", L"Password", true, L"Mot de passe \u00E9"},
        {L"Russia", L"Email or Nickname", true, L"*#^_^#*"},
        {L"Russia", L"Password", false, L""},  // no such column in that row
        {L"France", L"Not in the table", false, L""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Narrow(r.text) + " -> " + Narrow(r.to));
        // A new string per row, so the expected empty result on a failed lookup shows that nothing
        // was written to it.
        CDuiString result;
        EXPECT_EQ(Translate(table, L"English", r.to, r.text, result), r.found);
        EXPECT_EQ(result, r.result);
    }

    // An invalid node answers empty everywhere.
    CMarkupNode none = root.GetChild(L"NoSuch");
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetName(), L"");
    EXPECT_FALSE(none.GetChild().IsValid());
    EXPECT_FALSE(none.GetSibling(L"Language").IsValid());
    EXPECT_EQ(none.GetAttributeCount(), 0);
    EXPECT_EQ(none.GetAttributeValue(L"Content"), L"");

    // A document that does not parse leaves nothing to walk.
    const std::string broken = "<Languages><Language></Languages>";
    // The table held a good document until now. A failed Load drops that as well, so nodes taken
    // from the old document are not used after this line.
    EXPECT_FALSE(table.Load(broken.data(), broken.size(), L"broken"));
    EXPECT_FALSE(table.GetRoot().IsValid());
    EXPECT_FALSE(table.GetLastErrorMessage().IsEmpty());
}

TEST(DuiString, OperationsWindowCodeUses) {
    CDuiString s(L"Hello World");
    EXPECT_EQ(s.GetLength(), 11);
    EXPECT_EQ(s.Left(5), L"Hello");
    EXPECT_EQ(s.Mid(6), L"World");
    EXPECT_EQ(s.Mid(6, 2), L"Wo");
    // A start beyond the 11 characters gives an empty string, and Right with a count that is too
    // large gives the whole one; neither is an error.
    EXPECT_EQ(s.Mid(50), L"");
    EXPECT_EQ(s.Right(3), L"rld");
    EXPECT_EQ(s.Right(50), L"Hello World");
    EXPECT_EQ(s.Find(L'o'), 4);
    EXPECT_EQ(s.Find(L"World"), 6);
    EXPECT_EQ(s.Find(L"xyz"), -1);
    // The letter stands at 4 in "Hello" and at 7 in "World": Find gives the first position,
    // ReverseFind the last, both counted from the start.
    EXPECT_EQ(s.ReverseFind(L'o'), 7);
    EXPECT_EQ(s.CompareNoCase(L"hello world"), 0);
    EXPECT_NE(s.Compare(L"hello world"), 0);
    CDuiString r = s;
    // Replace changes the string in place and returns the number of replacements. The new text is
    // longer than the old, so r grows from 11 to 13 characters; s is a copy of its own and is
    // still "Hello World" at the end.
    EXPECT_EQ(r.Replace(L"o", L"00"), 2);
    EXPECT_EQ(r, L"Hell00 W00rld");
    CDuiString f;
    f.Format(L"%s=%d", L"id", 42);
    EXPECT_EQ(f, L"id=42");
    std::wstring longText(5000, L'x');
    f.Format(L"[%s]", longText.c_str());
    // 5000 characters and two brackets. The result is far longer than a typical fixed buffer, so
    // formatting has to size its memory by the output.
    EXPECT_EQ(f.GetLength(), 5002);
    // %hs takes a narrow string inside a wide format. %5.2f pads 1.5 to " 1.50", five characters,
    // and %-3d pads 7 on the right to "7  ".
    f.Format(L"%hs|%c|%5.2f|100%%|%-3d|", "narrow", L'w', 1.5, 7);
    EXPECT_EQ(f, L"narrow|w| 1.50|100%|7  |");
    // A null pointer is accepted as an empty string. The length argument in the next lines limits
    // how much is copied: 0 gives nothing, 3 gives "abc".
    EXPECT_EQ(CDuiString(nullptr), L"");
    EXPECT_TRUE(CDuiString(L"abc", 0).IsEmpty());
    EXPECT_EQ(CDuiString(L"abcdef", 3), L"abc");
    // The conversion hands out a pointer to the string's own characters, valid while s exists and
    // is not changed.
    LPCTSTR view = s;
    EXPECT_STREQ(view, L"Hello World");
}

TEST(DuiAttributes, ColoursAndRectanglesParse) {
    struct Row {
        const wchar_t* text;
        DWORD colour;
    } colours[] = {
        {L"#FF112233", 0xFF112233u}, {L"0xFF112233", 0xFF112233u}, {L"FF112233", 0xFF112233u},
        {L"#112233", 0xFF112233u},   {L"", 0u},                    {L"zz", 0u},
    };
    // Six digits are taken as a colour without alpha and become opaque, so "#112233" gives
    // 0xFF112233. The prefix may be "#", "0x" or absent; empty or non-hex text gives 0 and not an
    // error.
    for (const Row& r : colours) EXPECT_EQ(CControlUI::ParseColor(r.text), r.colour) << Narrow(r.text);
    RECT rc = CControlUI::ParseRect(L"1, 2,3 ,4");
    EXPECT_EQ(rc.left, 1);
    EXPECT_EQ(rc.bottom, 4);
    // Numbers that are missing are 0, so "7" sets the left side alone. Blanks around the commas
    // are skipped, as the line before shows.
    rc = CControlUI::ParseRect(L"7");
    EXPECT_EQ(rc.left, 7);
    EXPECT_EQ(rc.top, 0);
    // A control on the stack without a paint manager: attributes can be applied before it belongs
    // to a window.
    CControlUI c;
    // Values may be in double or single quotes. The list ends in a name without a value; that one
    // is dropped, while the attributes before it have been applied.
    c.ApplyAttributeList(L"name=\"n\" text='id_x' width=\"12\" broken=");
    EXPECT_EQ(c.GetName(), L"n");
    EXPECT_EQ(c.GetFixedWidth(), 12);
    EXPECT_FALSE(c.HasAttribute(L"broken"));
}

}  // namespace
