// Window framework: automation driving windows from another thread.
#include "WindowFrameworkTestSupport.h"

using namespace wftest;

namespace {

// ---- automation across threads -------------------------------------------------------------

TEST_F(WindowFramework, AutomationDrivesAModalDialogFromAnotherThread) {
    TestWindow main(L"WfMain", L"SkinXml/Main.xml");
    main.quitOnFinal = true;
    // This handler runs on the UI thread, inside the dispatch of the click. It returns true for
    // the button it handles and false for everything else, Return included.
    main.onNotify = [](TestWindow& self, TNotifyUI& msg) {
        if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"openbtn") {
            std::wstring name = self.Find(L"nameedit")->GetText().str();
            TestWindow dlg(L"WfDialog", L"SkinXml/Sub/Dialog.xml");
            dlg.onInit = [name](TestWindow& d) { d.Find(L"greeting")->SetText((L"Hello, " + name).c_str()); };
            dlg.onNotify = [](TestWindow& d, TNotifyUI& m) {
                if (m.sType == DUI_MSGTYPE_CLICK && m.pSender->GetName() == L"okbtn") d.Close(IDOK);
                if (m.sType == DUI_MSGTYPE_CLICK && m.pSender->GetName() == L"cancelbtn") d.Close(IDCANCEL);
                return true;
            };
            // Without a dialog there is nothing to show, so the result label keeps its old text
            // and the script's later check on it fails.
            if (!dlg.Create(self.GetHWND(), L"Greeting", WS_POPUP, 0)) return true;
            // ShowModal keeps this handler on the stack until d.Close supplies r, so the click on
            // openbtn is still unfinished while the dialog is up. That is why the script expects
            // ModalRunning for it, not Done.
            UINT r = dlg.ShowModal();
            self.Find(L"resultlabel")->SetText(((r == IDOK ? L"OK:" : L"Cancel:") + name).c_str());
            return true;
        }
        if (msg.sType == DUI_MSGTYPE_RETURN) self.Find(L"eventlabel")->SetText(L"return pressed");
        return false;
    };
    ASSERT_NE(main.Create(nullptr, L"Main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0), nullptr);

    // A failed ASSERT_NE leaves only this lambda, which must therefore return void; the driver
    // still goes on to its closing steps.
    auto script = [](HWND h) {
        EXPECT_EQ(Auto::GetWindowTitle(h), L"Main window");
        EXPECT_EQ(Auto::TypeText(h, L"nameedit", L"Alice"), Auto::Result::Done);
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
            // The result label is written only after ShowModal has returned, so the dialog's end
            // is awaited before the label is read. The first pass gives OK:Alice, the second
            // Cancel:Alice.
            EXPECT_TRUE(Auto::WaitForWindowGone(d));
            EXPECT_EQ(Auto::GetState(h, L"resultlabel").text,
                      std::wstring(button) == L"okbtn" ? L"OK:Alice" : L"Cancel:Alice");
            EXPECT_TRUE(IsWindowEnabled(h));
        }
        EXPECT_FALSE(Auto::GetState(h, L"nosuch").found);
        EXPECT_EQ(Auto::FindTopWindow(L"WfNoSuchClass", nullptr, 0), nullptr);
    };
    std::thread driver([&] {
        // EXPECT, not ASSERT: leaving the thread here would skip the closing steps below and leave
        // MessageLoop waiting.
        HWND h = Auto::FindTopWindow(L"WfMain", L"Main window");
        EXPECT_NE(h, nullptr);
        if (h) script(h);
        // Also after a failed step, so that the UI thread's loop ends.
        if (HWND d = Auto::FindTopWindow(L"WfDialog", nullptr, 0)) Auto::Close(d);
        // Takes the handle from main, not h, which is null when the lookup failed.
        EXPECT_EQ(Auto::Close(main.GetHWND()), Auto::Result::Done);
        EXPECT_TRUE(Auto::WaitForWindowGone(main.GetHWND()));
    });
    CPaintManagerUI::MessageLoop();  // ends when the main window is gone
    driver.join();
    EXPECT_EQ(main.finalCalls, 1);
    if (IsWindow(main.GetHWND())) DestroyWindow(main.GetHWND());  // only after a failed driver
}

}  // namespace
