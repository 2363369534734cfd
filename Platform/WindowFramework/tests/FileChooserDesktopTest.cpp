// The file-open dialog and the folder browser on a desktop: a person gets
// the desktop's own chooser over the owner window and answers it with the
// keyboard (through the X server), while automation can still answer the
// framework's dialog, which stays out of sight; the first answer wins and
// the chooser goes.
#include "ShlObjBrowse.h"
#include "commdlg.h"

#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <UIlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace jov::testing;
using namespace std::chrono_literals;
using DuiLib::CPaintManagerUI;
using DuiLib::CUIAutomation;
namespace fs = std::filesystem;

constexpr wchar_t kOwnerClass[] = L"JovChooserOwner";
const std::string kOwnerTitle = "chooser owner";
// Not ASCII, so the path crosses the desktop and back as UTF-8.
const std::string kFolderName = "Spiele f\xC3\xBCr zwei";
const std::wstring kWideFolderName = L"Spiele f\u00FCr zwei";

class DesktopChooser : public ::testing::Test {
protected:
    void SetUp() override {
        JOV_REQUIRE_DISPLAY();
        // The chooser keeps its settings; here in memory, not the desktop's.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        folder_ = fs::temp_directory_path() / ("wf-chooser-" + std::to_string(::getpid()));
        fs::create_directories(folder_.string() + "/" + kFolderName);
        std::ofstream(folder_ / "shot.one.png") << "picture";
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = kOwnerClass;
        RegisterClassExW(&wc);
        // The first top-level window makes this thread the desktop's UI thread.
        owner_ = CreateWindowExW(0, kOwnerClass, L"chooser owner", WS_POPUP | WS_VISIBLE, 100, 100, 1300, 900, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, owner_);
        ASSERT_TRUE(PumpUntil([&] { return screen_.FindWindow(kOwnerTitle).has_value(); }))
            << "the owner window never appeared";
    }

    void TearDown() override {
        if (owner_) DestroyWindow(owner_);
        Pump();
        UnregisterClassW(kOwnerClass, nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Runs `dialog` here, on the UI thread, while `person` acts from another.
    template <class Call>
    auto Run(Call dialog, const std::function<void()>& person) {
        std::thread other(person);
        auto result = dialog();
        other.join();
        return result;
    }

    // Waits for the chooser titled `title` on the X screen (from the person's
    // thread) and puts the pointer on it.
    bool AwaitChooser(const std::string& title) {
        std::optional<ScreenRect> rect;
        if (!WaitUntil([&] { return (rect = screen_.FindWindow(title)).has_value(); }, 10s)) return false;
        chooser_ = *rect;
        const std::pair<int, int> middle{rect->x + rect->width / 2, rect->y + rect->height / 2};
        // xdotool's synced move waits for a motion, which a move to where the
        // pointer already is never makes.
        return screen_.Pointer() == middle || input_.MoveTo(middle.first, middle.second);
    }

    // Ends a dialog the person could not answer, so the test fails rather
    // than hangs.
    static void GiveUp() {
        if (HWND dialog = CUIAutomation::FindTopWindow(L"#32770", nullptr, 1000))
            CUIAutomation::Click(dialog, L"cancelbtn");
    }

    // Ctrl+L, the path and Return, as a person types a path into a chooser.
    void TypePath(const std::string& path) {
        ASSERT_TRUE(input_.Key("ctrl+l")) << input_.Error();
        if (!path.empty()) ASSERT_TRUE(input_.Type(path)) << input_.Error();
        ASSERT_TRUE(input_.Key("Return")) << input_.Error();
    }

    // The framework dialog: there for automation, not shown.
    static HWND HiddenDialog() {
        HWND dialog = CUIAutomation::FindTopWindow(L"#32770", nullptr, 5000);
        return dialog && !IsWindowVisible(dialog) ? dialog : nullptr;
    }

    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    static bool PumpUntil(const std::function<bool()>& done) { return WaitUntil(done, 10s, [] { Pump(); }); }

    bool Gone(const std::string& title) {
        return PumpUntil([&] { return !screen_.FindWindow(title).has_value(); });
    }

    fs::path folder_;
    HWND owner_ = nullptr;
    ScreenRect chooser_;  // where the last chooser awaited showed
    XScreen screen_;
    XTestInput input_;
};

TEST_F(DesktopChooser, APersonTypesAFileAndGetsItBack) {
    wchar_t file[MAX_PATH] = L"";
    const std::wstring initial = folder_.wstring();
    OPENFILENAMEW ofn{};
    ofn.hwndOwner = owner_;
    ofn.lpstrTitle = L"Choose a picture";
    ofn.lpstrFilter = L"Files(*.JPEG,*.PNG)\0*.jpg;*.png;\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = initial.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const fs::path chosen = folder_ / "shot.one.png";
    bool shown = false, dialogHidden = false, ownerDisabled = false;
    const BOOL result = Run([&] { return GetOpenFileNameW(&ofn); },
                            [&] {
                                shown = AwaitChooser("Choose a picture");
                                dialogHidden = HiddenDialog() != nullptr;
                                ownerDisabled = !IsWindowEnabled(owner_);
                                shown ? TypePath(chosen.string()) : GiveUp();
                            });
    ASSERT_TRUE(shown) << "no chooser titled \"Choose a picture\" on the screen";
    EXPECT_TRUE(dialogHidden);
    EXPECT_TRUE(ownerDisabled);
    // Transient for the owner's desktop window: centred over it (the owner
    // is larger than the chooser, which GTK would otherwise keep on the screen).
    const std::optional<ScreenRect> owner = screen_.FindWindow(kOwnerTitle);
    ASSERT_TRUE(owner.has_value());
    EXPECT_NEAR(owner->x + owner->width / 2, chooser_.x + chooser_.width / 2, 2);
    EXPECT_NEAR(owner->y + owner->height / 2, chooser_.y + chooser_.height / 2, 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(chosen.wstring(), std::wstring(file));
    EXPECT_EQ(L"shot.one.png", std::wstring(file + ofn.nFileOffset));
    EXPECT_EQ(L"png", std::wstring(file + ofn.nFileExtension));
    EXPECT_TRUE(Gone("Choose a picture"));
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

// What the dialog's rules refuse (here a path longer than the buffer) keeps
// the chooser up; Escape then cancels.
TEST_F(DesktopChooser, ARefusedPathKeepsTheChooserAndEscapeCancels) {
    wchar_t file[12] = L"";
    OPENFILENAMEW ofn{};
    ofn.hwndOwner = owner_;
    ofn.lpstrTitle = L"Choose a short one";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 12;
    bool refused = false, stayed = false;
    const BOOL result = Run([&] { return GetOpenFileNameW(&ofn); },
                            [&] {
                                if (!AwaitChooser("Choose a short one")) return GiveUp();
                                HWND dialog = HiddenDialog();
                                TypePath((folder_ / "shot.one.png").string());
                                refused = dialog && WaitUntil([&] {
                                    return CUIAutomation::GetState(dialog, L"error").visible;
                                }, 10s);
                                stayed = screen_.FindWindow("Choose a short one").has_value();
                                // The first Escape puts the typed path away, the second
                                // cancels, as GTK's chooser does.
                                input_.Key("Escape");
                                input_.Key("Escape");
                            });
    EXPECT_TRUE(refused);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(result);
    EXPECT_EQ(L"", std::wstring(file));
    EXPECT_TRUE(Gone("Choose a short one"));
}

TEST_F(DesktopChooser, APersonTypesAFolderInTheFolderChooser) {
    const std::wstring proposed = folder_.wstring();
    wchar_t display[MAX_PATH] = L"";
    BROWSEINFOW bi{};
    bi.hwndOwner = owner_;
    bi.lpszTitle = L"Choose the install folder";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    bi.lParam = reinterpret_cast<LPARAM>(proposed.c_str());
    bi.pszDisplayName = display;
    const std::string target = folder_.string() + "/" + kFolderName;
    bool shown = false;
    PIDLIST_ABSOLUTE chosen = Run([&] { return SHBrowseForFolderW(&bi); },
                                  [&] {
                                      shown = AwaitChooser("Choose the install folder");
                                      shown ? TypePath(target) : GiveUp();
                                  });
    ASSERT_TRUE(shown);
    ASSERT_NE(nullptr, chosen);
    wchar_t path[MAX_PATH] = L"";
    EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
    EXPECT_EQ(folder_.wstring() + L"/" + kWideFolderName, std::wstring(path));
    EXPECT_EQ(kWideFolderName, std::wstring(display));
    CoTaskMemFree(chosen);
    EXPECT_TRUE(Gone("Choose the install folder"));

    // A proposed folder not made yet opens the nearest one above it, which
    // is the answer when the person goes nowhere else (and has no folder
    // in it that GTK would select).
    fs::create_directories(folder_ / "empty");
    const std::wstring notYet = (folder_ / "empty" / "not yet" / "made").wstring();
    bi.lParam = reinterpret_cast<LPARAM>(notYet.c_str());
    shown = false;
    chosen = Run([&] { return SHBrowseForFolderW(&bi); },
                 [&] {
                     shown = AwaitChooser("Choose the install folder");
                     shown ? TypePath("") : GiveUp();
                 });
    ASSERT_TRUE(shown);
    ASSERT_NE(nullptr, chosen);
    EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
    EXPECT_EQ((folder_ / "empty").wstring(), std::wstring(path));
    CoTaskMemFree(chosen);
}

// Automation answers the framework's dialog while a person has the chooser:
// its answer is the result and the chooser goes away.
TEST_F(DesktopChooser, AutomationsAnswerWinsAndTakesTheChooserAway) {
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn{};
    ofn.hwndOwner = owner_;
    ofn.lpstrTitle = L"Answered elsewhere";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_FILEMUSTEXIST;
    const std::wstring chosen = (folder_ / "shot.one.png").wstring();
    bool shown = false;
    const BOOL result = Run([&] { return GetOpenFileNameW(&ofn); },
                            [&] {
                                shown = AwaitChooser("Answered elsewhere");
                                HWND dialog = CUIAutomation::FindTopWindow(L"#32770", nullptr, 5000);
                                if (!dialog) return;
                                CUIAutomation::Run(dialog, [&](CPaintManagerUI& pm) {
                                    pm.FindControl(L"filename")->SetText(chosen.c_str());
                                    return true;
                                });
                                CUIAutomation::Click(dialog, L"okbtn");
                            });
    EXPECT_TRUE(shown);
    ASSERT_TRUE(result);
    EXPECT_EQ(chosen, std::wstring(file));
    EXPECT_TRUE(Gone("Answered elsewhere"));

    // The folder browser's cancel, likewise.
    BROWSEINFOW bi{};
    bi.hwndOwner = owner_;
    bi.lpszTitle = L"Cancelled elsewhere";
    shown = false;
    PIDLIST_ABSOLUTE folder = Run([&] { return SHBrowseForFolderW(&bi); },
                                  [&] {
                                      shown = AwaitChooser("Cancelled elsewhere");
                                      if (HWND browser = CUIAutomation::FindTopWindow(L"#32770", nullptr, 5000))
                                          CUIAutomation::Click(browser, L"cancelbtn");
                                  });
    EXPECT_TRUE(shown);
    EXPECT_EQ(nullptr, folder);
    EXPECT_TRUE(Gone("Cancelled elsewhere"));
}

}  // namespace
