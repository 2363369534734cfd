// Window framework: the file-open dialog, answered by automation.
#include "WindowFrameworkTestSupport.h"
#include "ShlObjBrowse.h"
#include "commdlg.h"

#include <filesystem>
#include <fstream>
#include <thread>

using namespace wftest;

namespace {

namespace fs = std::filesystem;

// Gives a test a scratch folder holding one real file. The process id in the folder's name keeps
// test processes running side by side apart. Run and SetName work as a pair: Run opens the dialog
// and hands its window to `drive`, which types paths with SetName and clicks buttons.
class FileDialog : public WindowFramework {
protected:
    void SetUp() override {
        WindowFramework::SetUp();
        folder_ = fs::temp_directory_path() / ("wf-file-dialog-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // The temporary stream closes at the end of the statement, so the file is on disk before a
        // test starts.
        std::ofstream(folder_ / "shot.one.png") << "picture";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the dialog on this thread while `drive` answers it from another.
    BOOL Run(OPENFILENAMEW& ofn, const std::function<void(HWND)>& drive) {
        // GetOpenFileNameW blocks until the dialog closes, so the thread that answers it has to be
        // started first.
        std::thread driver([&] {
            HWND dialog = CUIAutomation::FindTopWindow(L"#32770", nullptr, 30000);
            if (dialog) drive(dialog);
        });
        const BOOL chosen = GetOpenFileNameW(&ofn);
        // `drive` writes into the caller's locals by reference; the join makes them readable after
        // Run returns. Destroying a thread that was not joined would end the process.
        driver.join();
        return chosen;
    }
    static void SetName(HWND dialog, const std::wstring& path) {
        CUIAutomation::Run(dialog, [&](CPaintManagerUI& pm) {
            pm.FindControl(L"filename")->SetText(path.c_str());
            return true;
        });
    }

    fs::path folder_;
};

TEST_F(FileDialog, AMissingFileIsRefusedInTheDialogAndAnExistingOneIsReturned) {
    // The buffer works both ways: the name in it is what the dialog proposes, and the chosen path
    // replaces it.
    wchar_t file[MAX_PATH] = L"proposed.png";
    OPENFILENAMEW ofn{};
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    // The filter holds pairs of shown text and pattern, with an empty string at the end. The
    // filter control is expected to show the first text, without its pattern.
    ofn.lpstrFilter = L"Files(*.JPEG,*.PNG)\0*.jpg;*.png;\0\0";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const std::wstring chosen = (folder_ / "shot.one.png").wstring();
    bool refusedShown = false, stayedOpen = false;
    std::wstring proposed, filter;
    const BOOL result = Run(ofn, [&](HWND dialog) {
        proposed = CUIAutomation::GetState(dialog, L"filename").text;
        filter = CUIAutomation::GetState(dialog, L"filter").text;
        // A missing file in a real folder, a file in a missing folder, and a folder instead of a
        // file. Accepting one of them would close the dialog, which `stayedOpen` would then show.
        for (const fs::path& wrong : {folder_ / "missing.png", folder_ / "nofolder" / "a.png", folder_}) {
            SetName(dialog, wrong.wstring());
            CUIAutomation::Click(dialog, L"okbtn");
        }
        // The error has to be read before the valid path goes in, because accepting that path
        // closes the dialog.
        refusedShown = CUIAutomation::GetState(dialog, L"error").visible;
        stayedOpen = IsWindow(dialog) != FALSE;
        SetName(dialog, chosen);
        CUIAutomation::Click(dialog, L"okbtn");
    });
    EXPECT_EQ(L"proposed.png", proposed);
    EXPECT_EQ(L"Files(*.JPEG,*.PNG)", filter);
    EXPECT_TRUE(refusedShown);
    EXPECT_TRUE(stayedOpen);
    ASSERT_TRUE(result);
    EXPECT_EQ(chosen, std::wstring(file));
    // Both offsets count characters from the start of the buffer. The name has two dots, and the
    // extension starts after the last one: nine characters into "shot.one.png", giving "png".
    EXPECT_EQ(L"shot.one.png", std::wstring(file + ofn.nFileOffset));
    EXPECT_EQ(L"png", std::wstring(file + ofn.nFileExtension));
}

TEST_F(FileDialog, CancelAndAPathLongerThanTheBufferReturnNothing) {
    // The file name alone has 12 characters, so the path cannot fit in 8 wherever the temporary
    // folder lies.
    wchar_t file[8] = L"";
    OPENFILENAMEW ofn{};
    ofn.lpstrFile = file;
    ofn.nMaxFile = 8;
    const BOOL result = Run(ofn, [&](HWND dialog) {
        SetName(dialog, (folder_ / "shot.one.png").wstring());
        CUIAutomation::Click(dialog, L"okbtn");  // does not fit: refused
        CUIAutomation::Click(dialog, L"cancelbtn");
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(L"", std::wstring(file));
}

}  // namespace

// The folder browser: only an existing folder is taken; cancelling gives none.
TEST_F(FileDialog, TheFolderBrowserTakesOnlyAnExistingFolder) {
    // lParam carries a bare pointer to this string, so it must outlive the call. The browser is
    // expected to open on that folder.
    const std::wstring proposed = folder_.wstring();
    wchar_t display[MAX_PATH] = L"";
    BROWSEINFOW bi{};
    bi.lpszTitle = L"Choose the install folder";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    bi.lParam = reinterpret_cast<LPARAM>(proposed.c_str());
    bi.pszDisplayName = display;
    fs::create_directories(folder_ / "Spiele eins");
    const std::wstring target = (folder_ / L"Spiele eins").wstring();
    std::wstring shownTitle, shownFolder;
    bool refused = false;
    PIDLIST_ABSOLUTE chosen = nullptr;
    std::thread driver([&] {
        HWND browser = CUIAutomation::FindTopWindow(L"#32770", nullptr, 30000);
        if (!browser) return;
        shownTitle = CUIAutomation::GetState(browser, L"title").text;
        shownFolder = CUIAutomation::GetState(browser, L"folder").text;
        // The second path exists but is a file, so existence alone is not enough.
        for (const fs::path& wrong : {folder_ / "missing", folder_ / "shot.one.png"}) {
            CUIAutomation::Run(browser, [&](CPaintManagerUI& pm) {
                pm.FindControl(L"folder")->SetText(wrong.wstring().c_str());
                return true;
            });
            CUIAutomation::Click(browser, L"okbtn");
        }
        refused = CUIAutomation::GetState(browser, L"error").visible && IsWindow(browser);
        CUIAutomation::Run(browser, [&](CPaintManagerUI& pm) {
            // The trailing slash is expected to be gone from the returned path, which is compared
            // with plain `target`.
            pm.FindControl(L"folder")->SetText((target + L"/").c_str());
            return true;
        });
        CUIAutomation::Click(browser, L"okbtn");
    });
    chosen = SHBrowseForFolderW(&bi);
    driver.join();
    EXPECT_EQ(L"Choose the install folder", shownTitle);
    EXPECT_EQ(proposed, shownFolder);
    EXPECT_TRUE(refused);
    ASSERT_NE(nullptr, chosen);
    wchar_t path[MAX_PATH] = L"";
    EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
    EXPECT_EQ(target, std::wstring(path));
    EXPECT_EQ(L"Spiele eins", std::wstring(display));
    // The caller owns the returned item list and frees it once the path has been read from it.
    CoTaskMemFree(chosen);

    std::thread canceller([] {
        HWND browser = CUIAutomation::FindTopWindow(L"#32770", nullptr, 30000);
        if (browser) CUIAutomation::Click(browser, L"cancelbtn");
    });
    EXPECT_EQ(nullptr, SHBrowseForFolderW(&bi));
    canceller.join();
    // No thread stands ready to answer here, so the call has to return without opening a browser.
    EXPECT_EQ(nullptr, SHBrowseForFolderW(nullptr));
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}
