// The login window on a display, used through the X server as a person uses
// it: the account and the password pasted from the desktop's clipboard log
// in, and a click or a drag in an edit puts its caret and selection there.
#include "CLoginWindow.h"

#include "CCharacterConversion.h"
#include "CLoginFacade.h"
#include "CSettings.h"
#include "CUsersFacade.h"
#include "FacadeTestSupport.h"
#include "ModalDriver.h"
#include "OperatorStandIn.h"
#include "ProgramFolderScope.h"
#include "ScreenRect.h"
#include "TempFolder.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <UIlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using DuiLib::CPaintManagerUI;
using Auto = DuiLib::CUIAutomation;

namespace {

using namespace std::chrono_literals;
using jov::testing::ScreenRect;

// Conversions at the border between the two string worlds: paths are narrow UTF-8 and the window
// library takes wide text. Narrow goes the other way, so that a failed check can print what an
// edit holds.
std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }
std::string Narrow(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }

const char* kConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VYLSystem>\n\t<Version Value=\"1.0.0\" />\n"
    "\t<LastLoginUser Value=\"\" />\n\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\n"
    "\t<ToolTip Value=\"0\" />\n</VYLSystem>\n";

class LoginWindowOnDisplay : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        TempFolderTest::SetUp();
        // The language file's path is relative and is looked up under the resource path, so the
        // path has to be set first.
        CPaintManagerUI::SetResourcePath(W(JOV_SKIN_DIR).c_str());
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguage(_T("Language/lan_en.xml")));
        jov::testing::Write(root_ + "/JOVCConfig.fig", kConfig);
        standIn.Start();
        standIn.WriteSettingsFile(root_);
        programFolder = std::make_unique<jov::testing::ProgramFolderScope>(root_);
        // The facades are given the registry alone, not each other, so both have to be entered
        // before a window is created.
        registry.Set(&facade);
        registry.Set(&users);
    }
    // Gtest calls this even when SetUp ended early. programFolder may then still be null, and
    // reset does nothing on a null pointer.
    void TearDown() override {
        standIn.Stop();
        programFolder.reset();
        TempFolderTest::TearDown();
    }

    // CreateLoginWindow is modal, so the driving part runs while that call is still busy. A failed
    // ASSERT in a lambda leaves just that lambda; the test body goes on after this call and has to
    // check the outcome itself.
    void ShowAndDrive(const std::function<void(HWND)>& drive) {
        jov::testing::ShowModalAndDrive(_T("JOVCLoginWindow"), [&] { facade.CreateLoginWindow(false); }, [&] {
            HWND window = Auto::FindTopWindow(_T("JOVCLoginWindow"), _T("JOVLogin"));
            ASSERT_NE(nullptr, window);
            // It is not enough that the library knows the window. The clicks go through the X
            // server and land on whatever is on the screen, so the window has to be there first.
            ASSERT_TRUE(Eventually([&] { return screen_.FindWindow("JOVLogin").has_value(); }))
                << "the login window never showed";
            drive(window);
        });
    }

    // What another program copies: put on the desktop's clipboard from the
    // window's own thread, the one thread of a desktop process that has it.
    static void CopyToClipboard(HWND window, const std::wstring& text) {
        ASSERT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI&) {
                      if (!OpenClipboard(nullptr)) return false;
                      bool done = false;
                      if (EmptyClipboard()) {
                          // Text on the clipboard ends with a null, which is copied too: the 9
                          // characters of "password1" take 10 units.
                          const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
                          HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
                          std::memcpy(GlobalLock(memory), text.c_str(), bytes);
                          GlobalUnlock(memory);
                          // SetClipboardData wants moveable memory and owns it once it succeeds,
                          // so it is not freed here.
                          done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
                      }
                      // Also reached when emptying or setting failed, since an open clipboard
                      // would keep other programs out.
                      CloseClipboard();
                      return done;
                  }));
    }

    // GetPos counts from the window's corner while the X input needs screen positions, so the
    // window's origin is added: a window at 100 with a control from 20 to 220 gives x 120 and
    // width 200. A missing control fails the EXPECT and gives an empty rectangle at the window's
    // corner.
    static ScreenRect ControlOnScreen(HWND window, const wchar_t* name) {
        RECT pos{};
        EXPECT_EQ(Auto::Result::Done, Auto::Run(window, [&](CPaintManagerUI& pm) {
                      DuiLib::CControlUI* control = pm.FindControl(name);
                      if (control == nullptr) return false;
                      pos = control->GetPos();
                      return true;
                  }));
        RECT frame{};
        GetWindowRect(window, &frame);
        return ScreenRect{frame.left + pos.left, frame.top + pos.top, pos.right - pos.left, pos.bottom - pos.top};
    }

    // The edit's selection and caret, read on the window's thread.
    struct Selection {
        // No real position is -1, so a Selection that was not filled in equals neither 0 nor the
        // text's length.
        long start = -1, end = -1, caret = -1;
    };
    // The name must be that of an existing control. The result of Run is not checked, because
    // callers poll this until the values fit.
    static Selection SelectionOf(HWND window, const wchar_t* name) {
        Selection sel;
        Auto::Run(window, [&](CPaintManagerUI& pm) {
            auto* edit = static_cast<DuiLib::CEditUI*>(pm.FindControl(name)->GetInterface(_T("Edit")));
            if (!edit) return false;
            edit->GetSel(sel.start, sel.end);
            sel.caret = edit->GetCaret();
            return true;
        });
        return sel;
    }

    void ClickAt(int x, int y) {
        ASSERT_TRUE(input_.MoveTo(x, y)) << input_.Error();
        ASSERT_TRUE(input_.Click()) << input_.Error();
    }

    // Input sent through the X server reaches the window some time later, so a check after it asks
    // again every 10 ms for up to 5 s.
    static bool Eventually(const std::function<bool()>& done) {
        return jov::testing::WaitUntil(done, 5s, [] { std::this_thread::sleep_for(10ms); });
    }

    std::unique_ptr<jov::testing::ProgramFolderScope> programFolder;
    jov::testing::OperatorStandIn standIn{CSettings::Get("SignSecret")};
    // Declared before the facades, which take its address when they are built, and so destroyed
    // after them.
    jov::testing::TestRegistry registry;
    CLoginFacade facade{&registry};
    CUsersFacade users{&registry};
    jov::testing::XScreen screen_;
    jov::testing::XTestInput input_;
};

TEST_F(LoginWindowOnDisplay, TheAccountAndThePasswordPastedFromTheClipboardLogIn) {
    ShowAndDrive([&](HWND window) {
        // The two rows also cover the two key combinations for pasting.
        const struct {
            const wchar_t* edit;
            const char* keys;
            std::wstring text;
        } pastes[] = {
            {L"usernameedit", "ctrl+v", L"player@jovgames.test"},
            {L"passwordedit", "shift+Insert", L"password1"},
        };
        for (const auto& paste : pastes) {
            SCOPED_TRACE(Narrow(paste.edit));
            // The clipboard holds one text at a time, so it is filled right before each paste.
            CopyToClipboard(window, paste.text);
            const ScreenRect at = ControlOnScreen(window, paste.edit);
            ClickAt(at.x + at.width / 2, at.y + at.height / 2);
            // Keys go to the focused control, so the paste has to wait until the click has taken
            // effect.
            ASSERT_TRUE(Eventually([&] { return Auto::GetState(window, paste.edit).focused; }))
                << "the click did not focus the edit";
            ASSERT_TRUE(input_.Key(paste.keys)) << input_.Error();
            EXPECT_TRUE(Eventually([&] { return Auto::GetState(window, paste.edit).text == paste.text; }))
                << "the edit holds " << Narrow(Auto::GetState(window, paste.edit).text);
        }
        const ScreenRect login = ControlOnScreen(window, L"loginbtn");
        ClickAt(login.x + login.width / 2, login.y + login.height / 2);
        EXPECT_TRUE(Auto::WaitForWindowGone(window));
    });
    ASSERT_TRUE(facade.GetLoginResult());
    EXPECT_EQ(L"player@jovgames.test", facade.GetLoginId());
}

TEST_F(LoginWindowOnDisplay, AClickPlacesTheCaretAndADragSelects) {
    ShowAndDrive([&](HWND window) {
        const wchar_t* kEdit = L"usernameedit";
        const std::wstring text = L"player@jovgames.test";
        const long length = static_cast<long>(text.size());
        ASSERT_EQ(Auto::Result::Done, Auto::TypeText(window, kEdit, text.c_str()));
        const ScreenRect edit = ControlOnScreen(window, kEdit);
        // The space between the edit's left edge and its text, needed below to aim at the text
        // itself.
        long padding = 0;
        Auto::Run(window, [&](CPaintManagerUI& pm) {
            padding = static_cast<DuiLib::CEditUI*>(pm.FindControl(kEdit))->GetTextPadding().left;
            return true;
        });
        const int middle = edit.y + edit.height / 2;
        // The text is much shorter than the box: its right part is past the end.
        const int right = edit.x + edit.width - 4;
        // Just inside the edit, but left of the first character.
        const int left = edit.x + 1;
        ClickAt(right, middle);
        // A caret counts the gaps between characters: 0 is before the first, and 20 is after the
        // last of these 20.
        ASSERT_TRUE(Eventually([&] { return SelectionOf(window, kEdit).caret == length; }))
            << "caret " << SelectionOf(window, kEdit).caret;
        // Towards the start: the caret follows the click, nearer the start.
        ClickAt(left, middle);
        EXPECT_TRUE(Eventually([&] { return SelectionOf(window, kEdit).caret == 0; }))
            << "caret " << SelectionOf(window, kEdit).caret;
        // Which gap is hit depends on the font's widths, so the check asks just for one that is
        // neither end.
        ClickAt(edit.x + static_cast<int>(padding) + 30, middle);  // inside the text
        EXPECT_TRUE(Eventually([&] {
            const long caret = SelectionOf(window, kEdit).caret;
            return caret > 0 && caret < length;
        })) << "caret " << SelectionOf(window, kEdit).caret;

        // Dragged from right to left, so the caret ends at 0 while start and end stay in rising
        // order, 0 and 20.
        ASSERT_TRUE(input_.Drag(right, middle, left, middle)) << input_.Error();
        EXPECT_TRUE(Eventually([&] {
            const Selection sel = SelectionOf(window, kEdit);
            return sel.start == 0 && sel.end == length && sel.caret == 0;
        })) << "selection " << SelectionOf(window, kEdit).start << "-" << SelectionOf(window, kEdit).end;
        // What a drag selected is what typing replaces.
        ASSERT_TRUE(input_.Type("me")) << input_.Error();
        EXPECT_TRUE(Eventually([&] { return Auto::GetState(window, kEdit).text == L"me"; }))
            << Narrow(Auto::GetState(window, kEdit).text);
        EXPECT_EQ(Auto::Result::Done, Auto::Close(window));
    });
}

}  // namespace
