// The main window's client-game view, headless with the real engine, skins
// and English texts, against the stand-in, driven as a user would: the list
// controls, the game items and the action button for each state of a game,
// the item menu (uninstall), the game list arriving twice, the jump to a
// game, and the install window with its folder rule and free space.
#include "ManifestTestSupport.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GamesMainWindow/CClickHorizontalLayoutUI.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/CListContainerElementExUI.h"
#include "GamesMainWindow/ClientGameInstallWnd.h"
#include "GamesMainWindow/ClientGameText.h"
#include "CHttpThreadBase.h"
#include "ChildProcessLines.h"
#include "ScopedEnv.h"
#include "ClientConfigManager.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Q7ServerManager.h"
#include "StandInGameCentre.h"
#include "MainWindowTestSupport.h"
#include "BrowserManager/SubWindowOpener.h"
#include "SubWindow/PaymentWindowManager.h"
#include "CSettings.h"
#include "PackageServer.h"
#include "TestZip.h"
#include "utility.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Browser::CGamesManagerWindow;
using jov::client::testing::MainWindowFixture;
using jov::client::testing::WaitFor;
using jov::testing::OperatorStandIn;
using Auto = DuiLib::CUIAutomation;
using Window = CGamesManagerWindow;


// ---- pieces without a window --------------------------------------------------------------

TEST(ClientGameText, ByteSizesAsThePaneShowsThem) {
    const struct {
        int64_t bytes;
        const wchar_t* text;
    } rows[] = {{0, L"0.00B"},          {100, L"100.00B"},       {1023, L"1023.00B"},
                {1536, L"1.50KB"},      {1048576, L"1.00MB"},    {5368709120LL, L"5.00GB"}};
    for (const auto& row : rows) EXPECT_EQ(row.text, Window::FormatByteSize(row.bytes)) << row.bytes;
}

TEST(ClientGameText, AValueTakesTheFirstPlaceholderAndWrongPlaceholdersCannotReadMore) {
    using ClientGameText::Substitute;
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } rows[] = {
        {L"Uninstall %s?", L"Uninstall Moon?"},
        {L"%4.2fGB available.", L"MoonGB available."},
        {L"%d %s %n %x", L"Moon %s %n %x"},  // a translation with too many: the rest stay text
        {L"100%% sure: %ls", L"100% sure: Moon"},
        {L"no placeholder", L"no placeholder"},
        {L"trailing %", L"trailing %"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, Substitute(row.text, L"Moon")) << row.text;
    EXPECT_EQ(511u, Substitute(std::wstring(600, L'a') + L"%s", L"x").size());
}

TEST(ClientGameText, ServerTextsAreShownCutAtACharacter) {
    using ClientGameText::Shown;
    std::string umlauts;
    for (int i = 0; i < 3000; ++i) umlauts += "\xC3\x9C";
    const struct {
        std::string text;
        std::wstring expected;
    } rows[] = {
        {"Moon", L"Moon"},
        {"", L""},
        {std::string(5000, 'a'), std::wstring(512, L'a')},
        {umlauts, std::wstring(512, L'\u00DC')},
        {"x" + umlauts, L"x" + std::wstring(511, L'\u00DC')},  // the byte cut falls inside a character
    };
    for (const auto& row : rows) EXPECT_EQ(row.expected, Shown(row.text)) << row.text.size();
}

// The window shows the folder the game's own folder is made in: what the
// game store makes of the install root it is handed ("<root>Q7Games/<name>")
// lies right under the folder shown, and a remembered root shows the same
// folder again (it does not grow a part at each install).
TEST(ClientGameInstallFolder, TheFolderShownIsTheOneTheGameGoesInto) {
    const struct {
        const wchar_t* chosen;
        const wchar_t* shown;
        const wchar_t* root;
    } rows[] = {
        {L"", L"", L""},
        {L"D:\\Games", L"D:\\Games\\Q7Games\\", L"D:\\Games\\"},
        {L"C:\\Q7Games\\", L"C:\\Q7Games\\", L"C:\\"},            // the games folder itself
        {L"D:\\JOVGames", L"D:\\Q7Games\\", L"D:\\"},               // the suite's folder: its games beside it
        {L"D:\\MyJOVGames", L"D:\\MyJOVGames\\Q7Games\\", L"D:\\MyJOVGames\\"},
        {L"D:\\JOVGames\\old", L"D:\\JOVGames\\old\\Q7Games\\", L"D:\\JOVGames\\old\\"},
        {L"/home/u/Spiele Ü", L"/home/u/Spiele Ü/Q7Games/", L"/home/u/Spiele Ü/"},
        {L"/home/u/.local/share/JOVGames", L"/home/u/.local/share/Q7Games/", L"/home/u/.local/share/"},
        {L"/home/u/Q7Games/", L"/home/u/Q7Games/", L"/home/u/"},
        {L"/", L"/Q7Games/", L"/"},
    };
    for (const auto& row : rows) {
        const std::wstring shown = ClientGameInstallWnd::ApplyFolderRule(row.chosen);
        EXPECT_EQ(row.shown, shown) << row.chosen;
        const std::wstring root = ClientGameInstallWnd::InstallFolderOf(shown);
        EXPECT_EQ(row.root, root) << row.chosen;
        if (root.empty()) continue;
        // Where the game goes, as the game store builds it (its download
        // record lies in the game's folder).
        const std::string record =
            Q7DownConfigUtils::GetGameDownConfigPath(CCharacterConversion::GetUtf8FromeUnicode(root), "Dragon", 42);
        // Stored paths may carry either separator.
        const auto slashes = [](std::string path) {
            std::replace(path.begin(), path.end(), '\\', '/');
            return path;
        };
        EXPECT_EQ(slashes(CCharacterConversion::GetUtf8FromeUnicode(shown)) + "Dragon/q7download/42.json",
                  slashes(record))
            << row.chosen;
        // "LastInstallPath" keeps the root; shown again it is the same folder.
        EXPECT_EQ(shown, ClientGameInstallWnd::ApplyFolderRule(root)) << row.chosen;
    }
    // A path cut to the limit would name another folder: none is shown.
    EXPECT_EQ(L"", ClientGameInstallWnd::ApplyFolderRule(std::wstring(300, L'a')));
    EXPECT_EQ(L"", ClientGameInstallWnd::InstallFolderOf(L"/home/u/games/"));
}

TEST(ClientGameInstallFolder, FreeSpaceIsThatOfTheNearestExistingParent) {
    uint64_t bytes = 0;
    const std::wstring temp = std::filesystem::temp_directory_path().wstring();
    ASSERT_TRUE(ClientGameInstallWnd::FreeBytesOf(temp + L"/not-yet/Q7Games/", bytes));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(ClientGameInstallWnd::FreeBytesOf(L"", bytes));
}

TEST(CustomListControls, ColoursCursorsAndClicksAsTheSkinsAskForThem) {
    CClickHorizontalLayoutUI withHash, withoutHash;
    withHash.SetAttribute(L"hotbkcolor", L"#FF2E2E2E");
    withoutHash.SetAttribute(L"HotBkColor", L"FF2E2E2E");
    EXPECT_EQ(0xFF2E2E2Eu, withHash.GetHotBkColor());
    EXPECT_EQ(withHash.GetHotBkColor(), withoutHash.GetHotBkColor());

    CListContainerElementExUI element;
    EXPECT_TRUE(element.IsRichEvent());
    element.SetAttribute(L"cursor", L"hand");
    EXPECT_EQ(32649, element.GetCursor());
    element.SetAttribute(L"cursor", L"pointer");  // not a system cursor's name
    EXPECT_EQ(32649, element.GetCursor());
    CClickHorizontalLayoutUI plain;
    plain.SetAttribute(L"cursor", L"pointer");
    EXPECT_EQ(0, plain.GetCursor()) << "the arrow";
    EXPECT_EQ(L"pointer", std::wstring(plain.GetAttribute(L"cursor").GetData())) << "the base class sees it too";

    // Hot: entering paints the hot colour, leaving the base colour.
    DuiLib::TEventUI event;
    event.Type = DuiLib::UIEVENT_MOUSEENTER;
    withHash.DoEvent(event);
    EXPECT_EQ(0xFF2E2E2Eu, withHash.CurrentBkColor());
    event.Type = DuiLib::UIEVENT_MOUSELEAVE;
    withHash.DoEvent(event);
    EXPECT_EQ(0u, withHash.CurrentBkColor());
}

// A disabled click layout still reports "click" on button up, never "leftbuttondown".
TEST(CustomListControls, ADisabledClickLayoutSendsClickButNoButtonDown) {
    struct Recorder : DuiLib::INotifyUI {
        void Notify(DuiLib::TNotifyUI& msg) override { seen.push_back(msg.sType.GetData()); }
        std::vector<std::wstring> seen;
    } recorder;
    DuiLib::CPaintManagerUI pm;
    pm.AddNotifier(&recorder);
    auto* layout = new CClickHorizontalLayoutUI();
    pm.AttachDialog(layout);
    for (bool enabled : {true, false}) {
        recorder.seen.clear();
        layout->SetEnabled(enabled);
        DuiLib::TEventUI event;
        event.pSender = layout;
        event.Type = DuiLib::UIEVENT_BUTTONDOWN;
        layout->Event(event);
        event.Type = DuiLib::UIEVENT_BUTTONUP;
        layout->Event(event);
        const std::vector<std::wstring> expected =
            enabled ? std::vector<std::wstring>{L"leftbuttondown", L"click", L"leftbuttonup"}
                    : std::vector<std::wstring>{L"click", L"leftbuttonup"};
        EXPECT_EQ(expected, recorder.seen) << "enabled " << enabled;
    }
}

// ---- the view in the main window ----------------------------------------------------------

// A download the table holds without a network: paused or running, with a
// share done.
class FakeDownload : public Browser::CClientGameView::Download {
public:
    FakeDownload(bool paused, double progress, int64_t done, int64_t total) : m_paused(paused) {
        NoteProgress(progress, done, total);
    }
    void PauseDownload() override { m_paused = true; }
    void CancelDownload() override { cancelled = true; }
    bool ResumeDownload() override {
        m_paused = false;
        return true;
    }
    bool IsPaused() const override { return m_paused; }
    bool cancelled = false;

private:
    bool m_paused;
};

// A table entry that holds a file lock and lets it go when the window
// cancels its downloads (as it does first when it closes).
class UnlockOnCancel : public FakeDownload {
public:
    explicit UnlockOnCancel(HANDLE held) : FakeDownload(false, 0, 0, 0), held_(held) {}
    ~UnlockOnCancel() override { CancelDownload(); }
    void CancelDownload() override {
        if (!held_) return;
        OVERLAPPED whole{};
        UnlockFileEx(held_, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole);
        CloseHandle(held_);
        held_ = nullptr;
    }

private:
    HANDLE held_;
};

struct Box {
    std::wstring title, content;
    bool seen = false;
};

class ClientGameViewTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(LoadEnglishTexts());
        Q7ServerManager::ResetForTesting();
        Q7GameManager::getInstance() = Q7GameManager();
        registry_.Set(&games_);
        // As the client's start-up registers them.
        DuiLib::CControlFactory::GetInstance()->RegistControl(CClickHorizontalLayoutUI::kClassName,
                                                              &CClickHorizontalLayoutUI::CreateControl);
        DuiLib::CControlFactory::GetInstance()->RegistControl(CListContainerElementExUI::kClassName,
                                                              &CListContainerElementExUI::CreateControl);
        LogInTheStandInAccount();
    }
    void TearDown() override {
        EXPECT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
        Forget();
        Q7GameManager::getInstance() = Q7GameManager();
        Q7ServerManager::ResetForTesting();
        MainWindowFixture::TearDown();
    }

    DuiLib::CPaintManagerUI& Pm() { return *window_->GetPaintManager(); }
    Browser::CClientGameView& Games() { return window_->ClientGames(); }

    static GameDetailParams Detail(int id, int status, int versionCode, const char* name = "Moon") {
        GameDetailParams d;
        d.gameId = std::to_string(id);
        d.gameName = name;
        d.status = status;
        d.versionCode = versionCode;
        d.version = "1.0." + std::to_string(versionCode);
        return d;
    }
    // A local record of the game in `state` with `versionCode` (-1: none).
    void Local(int id, int state, int versionCode) {
        std::vector<AllGameConfigInfoModel> list;
        for (const auto& e : Q7DownConfigUtils::GetAllGameConfigArray())
            if (e.game_id != id) list.push_back(e);
        if (state != -1) {
            AllGameConfigInfoModel e;
            e.game_id = id;
            e.game_name = "Moon";
            e.user_select_path = folder_ + "/";
            e.game_folder = folder_ + "/Q7Games/Moon";  // where the store keeps a game of that name
            e.local_path = e.game_folder + "/moon";
            e.state = state;
            e.version_code = versionCode;
            std::filesystem::create_directories(e.game_folder);
            list.push_back(e);
        }
        Q7DownConfigUtils::UpdateAllGameConfigModel(list);
        Q7GameManager::getInstance().InitGameData();
        // The start-up repairs take a download of an earlier run for a
        // stopped one: a download of this run is set after them.
        Q7DownConfigUtils::UpdateAllGameConfigModel(list);
        Q7GameManager::getInstance().UpdateAllGameConfigModel(list);
    }
    std::wstring Text(const wchar_t* id) { return ClientGameText::Get(id); }
    Auto::ControlState State(const wchar_t* name) { return Auto::GetState(Hwnd(), name); }
    int ItemCount() { return static_cast<int>(State(L"game_list").items.size()); }
    std::vector<int> ItemTags() {
        std::vector<int> tags;
        auto* list = dynamic_cast<DuiLib::CContainerUI*>(Pm().FindControl(L"game_list"));
        for (int i = 0; list && i < list->GetCount(); ++i) tags.push_back(static_cast<int>(list->GetItemAt(i)->GetTag()));
        return tags;
    }
    // A user's click (or right click) on the list item of a game.
    Auto::Result ClickItem(int gameId, DuiLib::EVENTTYPE_UI type = DuiLib::UIEVENT_BUTTONDOWN) {
        return Auto::Run(Hwnd(), [this, gameId, type](DuiLib::CPaintManagerUI&) {
            DuiLib::CControlUI* item = Games().FindGameItem(gameId);
            if (!item) return false;
            DuiLib::TEventUI event;
            event.pSender = item;
            event.Type = type;
            item->Event(event);
            return true;
        });
    }

    // A package of the sample game as the download server serves it.
    static std::string SamplePackage(const std::string& folder) {
        const std::string manifest = "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\"" +
                                     Encipher("0123456789abcdef0123456789abcdef") + "\"}";
        std::ifstream program(jov::testing::SiblingProgram("JovSampleGame"), std::ios::binary);
        const std::string programBytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
        const std::string zip = folder + "/sample-package.zip";
        test_zip::Write(zip, {{"q7manifest.data", manifest}, {"JovSampleGame", programBytes}});
        std::ifstream in(zip, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The sample game's package downloaded whole as game 1042 (its download
    // record, its local record "downloaded") and listed; the window is open
    // on it, offering the install.
    void OpenWithTheSampleGameDownloaded() {
        GameInfo info;
        info.game_id = 1042;
        info.game_name = "Sample Game";
        info.url = "http://127.0.0.1:9/packages/1042.zip";
        info.url_type = Q7_GAME_URL_SINGLE_FILE;
        info.version = "1.0.100";
        info.version_code = 100;
        info.user_select_path = folder_ + "/";
        ASSERT_TRUE(Q7DownConfigUtils::CheckExisDownConfigFile(info));
        const GameDownInfoModel record = Q7DownConfigUtils::GetGameDownInfoModel(1042);
        ASSERT_EQ(1u, record.data.size());
        std::ofstream(record.data[0].savepath, std::ios::binary) << SamplePackage(folder_);
        AllGameConfigInfoModel local = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042);
        local.state = Q7_GAME_STATE_DOWNLOADED;
        Q7DownConfigUtils::UpdateAllGameConfigWithSimpleModel(local);
        Q7GameManager::getInstance().InitGameData();
        ASSERT_EQ(Q7_GAME_STATE_DOWNLOADED, Q7GameManager::getInstance().GetGameState(1042));
        games_.SetGameDetailList({Detail(1042, 2, 100, "Sample Game")});
        ASSERT_NE(nullptr, Open());
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                      window_->ReloadLeftListUI();
                      return true;
                  }));
        ASSERT_EQ(Text(L"id_install"), State(L"game_btn").text);
    }
    // Holds game 1042's unpacking at the game list's lock (taken here as
    // another client would) until the window, closing, lets its downloads go.
    void HoldUnpackingUntilClose() {
        const std::wstring lockPath =
            CCharacterConversion::GetUnicodeFromeUtf8(Q7DownConfigUtils::GetAllGamesListConfigPath() + ".lock");
        HANDLE lock = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        OVERLAPPED whole{};
        ASSERT_TRUE(
            LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &whole));
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                      Games().AddDownload(Games().FindGameItem(1042), std::make_unique<UnlockOnCancel>(lock));
                      return true;
                  }));
    }

    // Right-clicks the game's item, chooses `itemName` in its menu and
    // answers the message box that follows (OK or the close button).
    // The sample game listed with its package on `server`, which holds the
    // transfer after 4096 bytes; the install is confirmed in the install
    // window, so a download is under way.
    void InstallFromAHeldServer(PackageServer& server) {
        server.AddFile("1042.zip", SamplePackage(folder_), PackageServer::Fault::Hold, 4096);
        server.Start();
        GameDetailParams detail = Detail(1042, 2, 100, "Sample Game");
        detail.url = server.ListUrl();
        games_.SetGameDetailList({detail});
        ClientConfigManager::GetInstance().SaveConfig(L"LastInstallPath",
                                                      CCharacterConversion::GetUnicodeFromeUtf8(folder_));
        ASSERT_NE(nullptr, Open());
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                      window_->ReloadLeftListUI();
                      return true;
                  }));
        jov::testing::ShowModalAndDrive(
            L"ClientGameInstallWnd", [&] { Auto::Click(Hwnd(), L"game_btn"); },
            [&] {
                if (HWND install = Auto::FindTopWindow(L"ClientGameInstallWnd", nullptr, 30000))
                    Auto::Click(install, L"install_btn");
            });
    }
    Box ChooseFromMenu(int gameId, const wchar_t* itemName, bool ok) {
        const std::vector<Box> boxes = ChooseFromMenuAnswering(gameId, itemName, {ok});
        return boxes.empty() ? Box{} : boxes.front();
    }
    // As ChooseFromMenu, for a choice followed by several boxes, one after
    // the other: `answers` says for each whether it gets OK.
    std::vector<Box> ChooseFromMenuAnswering(int gameId, const wchar_t* itemName, const std::vector<bool>& answers) {
        std::vector<Box> boxes;
        std::atomic<bool> closed{false};
        const std::wstring chosen = itemName;
        jov::testing::ShowModalAndDrive(
            L"CMessageBoxWindow",
            [&] {
                ClickItem(gameId, DuiLib::UIEVENT_CONTEXTMENU);
                WaitFor([&] { return closed.load(); });
            },
            [&] {
                HWND menu = Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 30000);
                if (!menu || Auto::Click(menu, chosen.c_str()) == Auto::Result::Failed) {
                    closed = true;
                    return;
                }
                for (bool ok : answers) {
                    HWND window = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 30000);
                    if (!window) break;
                    Box box;
                    box.seen = true;
                    box.title = Auto::GetState(window, L"textTitle").text;
                    for (const wchar_t* content : {L"contentone", L"contenttwo", L"contentthree", L"contentfour"}) {
                        const auto state = Auto::GetState(window, content);
                        if (state.visible && !state.text.empty()) box.content = state.text;
                    }
                    if (ok) {
                        for (const wchar_t* button : {L"oktwobtn", L"okonebtn"})
                            if (Auto::GetState(window, button).visible) {
                                Auto::Click(window, button);
                                break;
                            }
                    } else {
                        Auto::Click(window, L"closebtn");
                    }
                    Auto::WaitForWindowGone(window);
                    boxes.push_back(box);
                }
                closed = true;
            });
        // The window's own work after the box (posted 1183 and the like).
        jov::client::testing::FlushUiTasks();
        return boxes;
    }

    // The sample game installed as game 1042 (its program, its manifest with
    // the game key, its local record) and listed; the window is open on it.
    // The game, once started, runs with `options` and writes its lines to
    // GameOut().
    void OpenWithTheSampleGameInstalled(const std::string& options) {
        AllGameConfigInfoModel e;
        e.game_id = 1042;
        e.game_name = "Sample Game";
        e.user_select_path = folder_ + "/";
        e.game_folder = folder_ + "/Q7Games/sample";
        e.local_path = e.game_folder + "/JovSampleGame";
        e.state = Q7_GAME_STATE_INSTALLED;
        e.version_code = 100;
        e.version = "1.0.0";
        std::filesystem::create_directories(e.game_folder);
        std::filesystem::copy_file(jov::testing::SiblingProgram("JovSampleGame"), e.local_path,
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(e.game_folder + "/q7manifest.data")
            << "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\"" << Encipher("0123456789abcdef0123456789abcdef")
            << "\"}";
        Q7DownConfigUtils::UpdateAllGameConfigModel({e});
        Q7GameManager::getInstance().InitGameData();
        games_.SetGameDetailList({Detail(1042, 2, 100, "Sample Game")});
        gameEnv_ = std::make_unique<jov::testing::ScopedEnv>(
            "JOV_SAMPLE_GAME_OPTIONS", "--no-stdin --timeout=300 --out=" + GameOutPath() + " " + options);
        ASSERT_NE(nullptr, Open());
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                      window_->ReloadLeftListUI();
                      return true;
                  }));
        ASSERT_EQ(Text(L"id_start_game"), State(L"game_btn").text);
    }
    // The user starts the listed sample game with its button: the play
    // request, then the game runs and has been answered "init".
    void StartTheSampleGame() {
        ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"game_btn"));
        ASSERT_TRUE(WaitFor([&] { return State(L"game_btn").text == Text(L"id_running"); }));
        ASSERT_TRUE(Q7GameManager::getInstance().IsGameRunning(1042));
        ASSERT_TRUE(WaitFor([&] { return GameOut().find("init-ok") != std::string::npos; })) << GameOut();
    }
    // Ends the running sample game with the pane's close button.
    void CloseTheSampleGame() {
        ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"close_current_game_btn"));
        ASSERT_TRUE(WaitFor([&] { return State(L"game_btn").text == Text(L"id_start_game"); })) << GameOut();
        EXPECT_TRUE(WaitFor([&] { return !Q7GameManager::getInstance().IsGameRunning(1042); }));
    }
    std::string GameOutPath() const { return folder_ + "/game.out"; }
    std::string GameOut() const {
        std::ifstream in(GameOutPath());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The sample game's reply lines to `action`.
    std::vector<std::string> RepliesTo(const std::string& action) const {
        std::vector<std::string> lines;
        std::istringstream in(GameOut());
        for (std::string line; std::getline(in, line);)
            if (line.find("\"return_action\":\"" + action + "\"") != std::string::npos) lines.push_back(line);
        return lines;
    }

    CGamesMainFacade games_{&registry_};
    std::unique_ptr<jov::testing::ScopedEnv> gameEnv_;
};

// The action button and the pane for each state of a game (the detail
// record's status, the local record's state and version, a download of
// this process).
TEST_F(ClientGameViewTest, TheActionButtonFollowsEachStateOfTheGame) {
    ASSERT_NE(nullptr, Open());
    struct Row {
        const char* name;
        int status, localState, localVersion, detailVersion;
        int download;  // 0 none, 1 running, 2 paused
        const wchar_t* text;
        bool enabled, barVisible, uninstallVisible;
    };
    const Row rows[] = {
        {"pre-registered", 4, -1, 0, 3, 0, L"id_pre_registered", false, false, false},
        {"not installed", 2, -1, 0, 3, 0, L"id_install", true, false, false},
        {"downloaded, not unpacked", 2, 2, 3, 3, 0, L"id_install", true, false, true},
        {"download of an earlier run", 2, 0, 3, 3, 0, L"id_install", true, false, true},
        {"downloading", 2, 0, 3, 3, 1, L"id_pause", true, true, true},
        {"download paused", 2, 0, 3, 3, 2, L"id_continue", true, true, true},
        {"update downloading", 2, 3, 4, 4, 1, L"id_pause", true, true, true},
        {"download stopped", 2, 1, 3, 3, 0, L"id_continue", true, false, true},
        {"unpacking", 2, 4, 3, 3, 0, L"id_unzipping", true, false, true},
        {"installed", 2, 5, 3, 3, 0, L"id_start_game", true, false, true},
        {"installed, older", 2, 5, 3, 4, 0, L"id_update", true, false, true},
    };
    constexpr int kGame = 501;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        games_.SetGameDetailList({Detail(kGame, row.status, row.detailVersion)});
        Local(kGame, row.localState, row.localVersion);
        ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                      Pm().FindControl(L"client_game_view")->SetVisible(true);
                      DuiLib::CControlUI* item = Games().FindGameItem(kGame);
                      if (!item) item = window_->CreateGameItem(kGame, L"Moon", L"");
                      if (row.download)
                          Games().AddDownload(item, std::make_unique<FakeDownload>(row.download == 2, 0.426, 1536,
                                                                                  1048576));
                      else
                          Games().AddDownload(item, nullptr);
                      window_->RefreshGameDetail(item);
                      return true;
                  }));
        // The uninstall icon follows through the posted 1183.
        ASSERT_TRUE(WaitFor([&] { return State(L"unistall_game_btn").visible == row.uninstallVisible; }));
        const auto button = State(L"game_btn");
        EXPECT_EQ(Text(row.text), button.text);
        EXPECT_EQ(row.enabled, button.enabled);
        EXPECT_EQ(row.barVisible, State(L"game_progress").visible);
        EXPECT_FALSE(State(L"close_current_game_btn").visible);
        EXPECT_EQ(L"Moon", State(L"detail_name_label").text);
        if (row.download) {
            EXPECT_EQ(42, State(L"game_progress").value);
            EXPECT_EQ(L"42%", State(L"progress_display_label").text);
            EXPECT_EQ(L"1.50KB/1.00MB", State(L"download_size_label").text);
            EXPECT_EQ(Text(row.download == 2 ? L"id_game_down_pause" : L"id_game_downing") + L":",
                      State(L"download_status_label").text);
            EXPECT_EQ(row.download == 1, State(L"download_speed_label").visible);
        }
    }
}

// A repeated game list replaces the items (no game twice); the first one is
// current; the update mark shows for an older installed version only.
TEST_F(ClientGameViewTest, ARepeatedGameListNeverListsAGameTwice) {
    ASSERT_NE(nullptr, Open());
    Local(1042, 5, 99);  // newer than the catalogue: no mark
    const std::string list =
        R"({"state":true,"data":{"gameInfoList":[)"
        R"({"status":2,"gameId":"1042","gameName":"Sample Game","version":"1.0.0","versionCode":100},)"
        R"({"status":1,"gameId":"1043","gameName":"Soon","version":"","versionCode":0},)"
        R"({"status":3,"gameId":"1044","gameName":"Gone","version":"","versionCode":0}]}})";
    for (int round = 0; round < 2; ++round) {
        PostMessageW(Hwnd(), 1165, 0, reinterpret_cast<LPARAM>(new std::string(list)));
        ASSERT_TRUE(WaitFor([&] { return ItemTags() == std::vector<int>({1042, 1043}); })) << "round " << round;
    }
    EXPECT_TRUE(State(L"client_game_view").visible);
    EXPECT_TRUE(State(L"mygame_btn").selected);
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
                  return Games().GetCurrentGameItem() == Games().FindGameItem(1042) &&
                         pm.FindSubControlByName(Games().FindGameItem(1042), L"label_update_icon")->IsVisible();
              }))
        << "the installed version 99 is older than 100";
}

// A list arriving while a game downloads keeps the download and its item;
// a game the list no longer holds lets its download go with its item.
TEST_F(ClientGameViewTest, AListArrivingDuringADownloadKeepsIt) {
    // Tells its cancel to a flag that outlives it.
    struct TellingDownload : FakeDownload {
        explicit TellingDownload(std::shared_ptr<bool> flag) : FakeDownload(false, 0.5, 1, 2), flag(std::move(flag)) {}
        void CancelDownload() override { *flag = true; }
        std::shared_ptr<bool> flag;
    };
    ASSERT_NE(nullptr, Open());
    games_.SetGameDetailList({Detail(1043, 2, 90, "Star Harbour"), Detail(1042, 2, 100, "Sample Game")});
    auto keptCancelled = std::make_shared<bool>(false);
    auto droppedCancelled = std::make_shared<bool>(false);
    DuiLib::CControlUI* item = nullptr;
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  item = Games().FindGameItem(1042);
                  Games().AddDownload(item, std::make_unique<TellingDownload>(keptCancelled));
                  Games().AddDownload(Games().FindGameItem(1043), std::make_unique<TellingDownload>(droppedCancelled));
                  return item != nullptr;
              }));
    const std::string list =
        R"({"state":true,"data":{"gameInfoList":[)"
        R"({"status":2,"gameId":"1042","gameName":"Sample Game","version":"1.0.0","versionCode":100},)"
        R"({"status":2,"gameId":"1045","gameName":"New One","version":"1.0.0","versionCode":1}]}})";
    PostMessageW(Hwnd(), 1165, 0, reinterpret_cast<LPARAM>(new std::string(list)));
    ASSERT_TRUE(WaitFor([&] { return ItemTags() == std::vector<int>({1042, 1045}); }));
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  // The same item, its download not cancelled; the other one's was.
                  return Games().FindGameItem(1042) == item && !*keptCancelled && *droppedCancelled;
              }))
        << "the item or the download of the game listed again did not stay";
}

// At start the games of this machine (installed, or a download of an
// earlier run) have their items and their true state: their details are
// asked for once the window is up, and a game opened from a page shows its
// state and its uninstall button.
TEST_F(ClientGameViewTest, AtStartTheGamesOfThisMachineAreListedWithTheirState) {
    jov::testing::StandInGame halfWay;
    halfWay.gameId = "2001";
    halfWay.gameName = "Half Way";
    halfWay.version = "1.0.0";
    halfWay.versionCode = 10;
    standIn_.GameCentre().SetGame(halfWay);
    Local(1042, Q7_GAME_STATE_INSTALLED, 100);
    Local(2001, Q7_GAME_STATE_INTERRUPTED, 10);
    ASSERT_NE(nullptr, Open());
    ASSERT_TRUE(WaitFor([&] {
        std::vector<int> tags = ItemTags();
        std::sort(tags.begin(), tags.end());
        return tags == std::vector<int>({1042, 2001});
    }));
    const std::string detail = OperatorStandIn::GameCentreRoute("exeGame", "getGameDetail");
    ASSERT_EQ(1u, standIn_.RequestsTo(detail).size());
    std::string ids;
    for (const auto& [name, value] : standIn_.RequestsTo(detail)[0].query)
        if (name == "gameIds") ids = value;
    EXPECT_TRUE(ids == "1042,2001" || ids == "2001,1042") << ids;

    const struct {
        int game;
        const wchar_t* name;
        const wchar_t* button;
    } rows[] = {{1042, L"Sample Game", L"id_start_game"}, {2001, L"Half Way", L"id_continue"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.game);
        PostMessageW(Hwnd(), 1171, 0, row.game);  // a page opens the game's detail
        ASSERT_TRUE(WaitFor([&] {
            return State(L"detail_name_label").text == row.name && State(L"game_btn").text == Text(row.button) &&
                   State(L"unistall_game_btn").visible;
        })) << State(L"game_btn").text;
        EXPECT_TRUE(State(L"client_game_view").visible);
        EXPECT_TRUE(State(L"game_btn").enabled);
    }
}

// When the details could not be had at start, a game of this machine opened
// from a page still gets its item and its true state, never "install".
TEST_F(ClientGameViewTest, AnInstalledGameOpenedBeforeItsListShowsItsState) {
    const std::string detail = OperatorStandIn::GameCentreRoute("exeGame", "getGameDetail");
    standIn_.SetRouteMode(detail, jov::testing::RouteMode::Refuse);
    Local(1042, Q7_GAME_STATE_INSTALLED, 100);
    ASSERT_NE(nullptr, Open());
    ASSERT_TRUE(standIn_.WaitForRequests(detail, 1));
    EXPECT_TRUE(WaitFor([&] { return CHttpThreadBase::WaitForAllRequests(0); }));
    EXPECT_TRUE(ItemTags().empty());
    standIn_.SetRouteMode(detail, jov::testing::RouteMode::Normal);
    PostMessageW(Hwnd(), 1171, 0, 1042);
    ASSERT_TRUE(WaitFor([&] { return State(L"game_btn").text == Text(L"id_start_game"); })) << State(L"game_btn").text;
    EXPECT_TRUE(WaitFor([&] { return State(L"unistall_game_btn").visible; }));
    EXPECT_EQ(std::vector<int>({1042}), ItemTags());
}

// A catalogue name of any length is shown cut, in the list and the pane.
TEST_F(ClientGameViewTest, AVeryLongGameNameIsShownCut) {
    ASSERT_NE(nullptr, Open());
    games_.SetGameDetailList({Detail(1042, 2, 100, std::string(100000, 'n').c_str())});
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    EXPECT_EQ(std::wstring(512, L'n'), State(L"detail_name_label").text);
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI& pm) {
                  DuiLib::CControlUI* item = Games().FindGameItem(1042);
                  DuiLib::CControlUI* label = item ? pm.FindSubControlByName(item, L"label_game_name") : nullptr;
                  return label && label->GetText().GetLength() == 512 && item->GetToolTip().GetLength() == 512;
              }));
}

// Clicking an item opens its pane; a right click on a game open for
// pre-registration shows no menu; uninstall from the menu asks first, is
// refused while the game runs... and removes the game and its item,
// reporting it, and the other selected item becomes current.
TEST_F(ClientGameViewTest, UninstallFromTheItemMenuRemovesTheGameAndReportsIt) {
    ASSERT_NE(nullptr, Open());
    games_.SetGameDetailList({Detail(1042, 2, 100, "Sample Game"), Detail(1043, 1, 0, "Soon")});
    Local(1042, 5, 100);
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    ASSERT_EQ(Auto::Result::Done, ClickItem(1043));
    EXPECT_EQ(Text(L"id_install"), State(L"game_btn").text);
    EXPECT_EQ(L"Soon", State(L"detail_name_label").text);
    // No menu for a game open for pre-registration.
    ClickItem(1043, DuiLib::UIEVENT_CONTEXTMENU);
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0));

    ASSERT_EQ(Auto::Result::Done, ClickItem(1042));
    // The installed game's menu opens just below and right of the pointer.
    SetCursorPos(400, 300);
    ClickItem(1042, DuiLib::UIEVENT_CONTEXTMENU);
    HWND menu = Auto::FindTopWindow(L"DuiMenuWnd", nullptr, 0);
    ASSERT_NE(nullptr, menu);
    RECT place{};
    GetWindowRect(menu, &place);
    EXPECT_EQ(405, place.left);
    EXPECT_EQ(305, place.top);
    DestroyWindow(menu);
    EXPECT_TRUE(Auto::WaitForWindowGone(menu));
    EXPECT_EQ(Text(L"id_start_game"), State(L"game_btn").text);
    // The menu of the installed game: uninstall, answered with the close
    // button first (nothing happens), then with OK.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "closed");
        const Box box = ChooseFromMenu(1042, L"ele_unistall_game", ok);
        ASSERT_TRUE(box.seen);
        EXPECT_EQ(Text(L"id_uninstall"), box.title);
        EXPECT_EQ(L"Uninstall Moon? Its files are deleted.", box.content);  // the local record's name
        if (!ok) {
            EXPECT_EQ(std::vector<int>({1042, 1043}), ItemTags());
            EXPECT_EQ(5, Q7GameManager::getInstance().GetGameState(1042));
        }
    }
    EXPECT_EQ(std::vector<int>({1043}), ItemTags());
    EXPECT_EQ(-1, Q7GameManager::getInstance().GetGameState(1042));
    const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    ASSERT_TRUE(standIn_.WaitForRequests(report, 1));
    EXPECT_EQ("game_uninstall", standIn_.RequestsTo(report)[0].Field("action"));
    EXPECT_EQ("100", standIn_.RequestsTo(report)[0].Field("game_version"));
    const std::string listUpdate = OperatorStandIn::GameCentreRoute("exeGame", "updateUserGameList");
    ASSERT_TRUE(standIn_.WaitForRequests(listUpdate, 1));
    // The removed item was the selected one: no game is current, and the
    // button offers the install again.
    EXPECT_EQ(Text(L"id_install"), State(L"game_btn").text);
    EXPECT_FALSE(State(L"unistall_game_btn").visible);
    EXPECT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  return Games().GetCurrentGameItem() == nullptr;
              }));
}

// The install road as a user takes it: the game's button opens the install
// window, which proposes the remembered folder (a non-ASCII one) below its
// games folder; "Install" downloads the package with progress, unpacks it,
// and the button offers the start; the stand-in hears of the download and
// the install, and the game joins the user's list.
TEST_F(ClientGameViewTest, InstallThroughTheInstallWindowDownloadsUnpacksAndOffersTheStart) {
    const std::string manifest = "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\"" +
                                 Encipher("0123456789abcdef0123456789abcdef") + "\"}";
    const std::string zip = folder_ + "/package.zip";
    std::ifstream program(jov::testing::SiblingProgram("JovSampleGame"), std::ios::binary);
    const std::string programBytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(programBytes.empty());
    test_zip::Write(zip, {{"q7manifest.data", manifest}, {"JovSampleGame", programBytes}});
    std::ifstream in(zip, std::ios::binary);
    PackageServer server;
    server.AddFile("1042.zip", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    server.Start();
    GameDetailParams detail = Detail(1042, 2, 100, "Sample Game");
    detail.url = "  " + server.ListUrl() + " ";  // spaces around are dropped
    games_.SetGameDetailList({detail});
    const std::string chosen = folder_ + "/Spiele \xC3\x9C";
    std::filesystem::create_directories(std::filesystem::u8path(chosen));
    // The folder of the last install is proposed; the user picks another.
    ClientConfigManager::GetInstance().SaveConfig(L"LastInstallPath",
                                                  CCharacterConversion::GetUnicodeFromeUtf8(folder_ + "/earlier"));
    ASSERT_NE(nullptr, Open());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    ASSERT_EQ(Text(L"id_install"), State(L"game_btn").text);

    std::wstring earlier, browserTitle, proposed, freeSpace;
    jov::testing::ShowModalAndDrive(
        L"ClientGameInstallWnd",
        [&] {
            Auto::Click(Hwnd(), L"game_btn");
            EXPECT_TRUE(WaitFor([&] { return State(L"game_btn").text == Text(L"id_start_game"); }));
        },
        [&] {
            HWND install = Auto::FindTopWindow(L"ClientGameInstallWnd", nullptr, 30000);
            if (!install) return;
            earlier = Auto::GetState(install, L"install_path_label").text;
            EXPECT_EQ(Auto::Result::ModalRunning, Auto::Click(install, L"select_dir_btn"));
            HWND browser = Auto::FindTopWindow(L"#32770", nullptr, 30000);
            if (!browser) return;
            browserTitle = Auto::GetState(browser, L"title").text;
            Auto::Run(browser, [&](DuiLib::CPaintManagerUI& pm) {
                pm.FindControl(L"folder")->SetText(CCharacterConversion::GetUnicodeFromeUtf8(chosen).c_str());
                return true;
            });
            Auto::Click(browser, L"okbtn");
            Auto::WaitForWindowGone(browser);
            proposed = Auto::GetState(install, L"install_path_label").text;
            freeSpace = Auto::GetState(install, L"available_disk_label").text;
            Auto::Click(install, L"install_btn");
        });
    const std::wstring games = CCharacterConversion::GetUnicodeFromeUtf8(chosen) + L"/Q7Games/";
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(folder_) + L"/earlier/Q7Games/", earlier);
    EXPECT_EQ(Text(L"id_select_folder"), browserTitle);
    EXPECT_EQ(games, proposed);
    EXPECT_NE(std::wstring::npos, freeSpace.find(L"GB available."));
    // The folder the game store was handed, which shows as the same folder next time.
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(chosen) + L"/",
              ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastInstallPath"), std::wstring()));
    // "game_install" goes out once the unpacking has ended.
    const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    ASSERT_TRUE(standIn_.WaitForRequests(report, 2));
    std::vector<std::string> actions;
    for (const auto& r : standIn_.RequestsTo(report)) actions.push_back(r.Field("action"));
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ((std::vector<std::string>{"game_download", "game_install"}), actions);
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, Q7GameManager::getInstance().GetGameState(1042));
    const AllGameConfigInfoModel local = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042);
    // The game went where the window said.
    EXPECT_EQ(CCharacterConversion::GetUtf8FromeUnicode(games) + "Sample Game", local.game_folder);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(local.game_folder) / "JovSampleGame"));
    EXPECT_FALSE(State(L"game_progress").visible);
    // The uninstall icon follows through the posted 1183.
    EXPECT_TRUE(WaitFor([&] { return State(L"unistall_game_btn").visible; }));

    ASSERT_TRUE(standIn_.WaitForRequests(OperatorStandIn::GameCentreRoute("exeGame", "updateUserGameList"), 1));
    EXPECT_EQ(1u, standIn_.GameCentre().UserGames("10001").count("1042"));
}

// A user who never installed a game is offered the games folder in the
// user's data folder, with the free space of its volume, and may install.
TEST_F(ClientGameViewTest, TheFirstInstallProposesTheUsersGamesFolderWithItsFreeSpace) {
    const std::string data = folder_ + "/home/.local/share";
    std::filesystem::create_directories(data);
    jov::testing::ScopedEnv env("XDG_DATA_HOME", data);
    ClientConfigManager::GetInstance().SaveConfig(L"LastInstallPath", L"");
    games_.SetGameDetailList({Detail(1042, 2, 100, "Sample Game")});
    ASSERT_NE(nullptr, Open());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    std::wstring proposed, freeSpace;
    jov::testing::ShowModalAndDrive(
        L"ClientGameInstallWnd", [&] { Auto::Click(Hwnd(), L"game_btn"); },
        [&] {
            HWND install = Auto::FindTopWindow(L"ClientGameInstallWnd", nullptr, 30000);
            if (!install) return;
            proposed = Auto::GetState(install, L"install_path_label").text;
            freeSpace = Auto::GetState(install, L"available_disk_label").text;
            Auto::Click(install, L"closebtn");
        });
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(data) + L"/Q7Games/", proposed);
    EXPECT_EQ(CCharacterConversion::GetUnicodeFromeUtf8(data) + L"/JOVGames", ClientGameInstallWnd::DefaultFolder());
    // The volume's real free space (the folder itself does not exist yet).
    uint64_t bytes = 0;
    ASSERT_TRUE(ClientGameInstallWnd::FreeBytesOf(proposed, bytes));
    ASSERT_GT(bytes, 0u);
    EXPECT_NE(std::wstring::npos, freeSpace.find(L"GB available.")) << freeSpace;
    EXPECT_GT(std::wcstod(freeSpace.c_str(), nullptr), 0.0) << freeSpace;
}

// Closing the install window with its close button installs nothing and
// adds nothing.
TEST_F(ClientGameViewTest, AClosedInstallWindowStartsNoDownload) {
    games_.SetGameDetailList({Detail(1042, 2, 100, "Sample Game")});
    ASSERT_NE(nullptr, Open());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    jov::testing::ShowModalAndDrive(
        L"ClientGameInstallWnd", [&] { Auto::Click(Hwnd(), L"game_btn"); },
        [&] {
            if (HWND install = Auto::FindTopWindow(L"ClientGameInstallWnd", nullptr, 30000)) Auto::Click(install, L"closebtn");
        });
    EXPECT_EQ(-1, Q7GameManager::getInstance().GetGameState(1042));
    EXPECT_EQ(Text(L"id_install"), State(L"game_btn").text);
    EXPECT_EQ(std::vector<int>({1042}), ItemTags());
    EXPECT_FALSE(State(L"game_progress").visible);
}

// The start road: the installed, released game's button asks the web API
// (the play request), 1166 starts the sample game with its bridge
// arguments, the button shows it running; the game's "init", "user_info",
// "login_report" and "pay" go over the bridge (the login is reported, the
// payment window opens on the payment address); the close button ends the
// game and the button offers the start again.
TEST_F(ClientGameViewTest, StartTalkToAndCloseTheSampleGame) {
    Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::Payment, [] {
        return static_cast<Browser::SubWindowOpener*>(Browser::PaymentWindowManager::GetInstance());
    });
    OpenWithTheSampleGameInstalled("--send=user_info --send=login_report --send=pay");
    StartTheSampleGame();
    EXPECT_FALSE(State(L"game_btn").enabled);
    EXPECT_TRUE(State(L"close_current_game_btn").visible);
    const std::string play = OperatorStandIn::GameCentreRoute("exeGame", "play");
    ASSERT_EQ(1u, standIn_.RequestsTo(play).size());
    EXPECT_EQ("1042", standIn_.RequestsTo(play)[0].Field("gameId"));

    // The bridge hands each action to the window with a sent message: the
    // wait serves the window's messages (a blocking wait here would hold the
    // bridge, and every action after "init" with it).
    const std::string login = OperatorStandIn::GameCentreRoute("exeGame", "loginReport");
    ASSERT_TRUE(WaitFor([&] { return !standIn_.RequestsTo(login).empty(); })) << GameOut();
    EXPECT_EQ("1042", standIn_.RequestsTo(login)[0].Field("gameId"));
    EXPECT_EQ("1", standIn_.RequestsTo(login)[0].Field("serverId"));
    ASSERT_TRUE(WaitFor([&] { return !RepliesTo("user_info").empty(); })) << GameOut();
    EXPECT_NE(std::string::npos, RepliesTo("user_info")[0].find("\"game_id\":1042")) << RepliesTo("user_info")[0];
    EXPECT_EQ(std::string::npos, RepliesTo("user_info")[0].find("\"code\":106")) << RepliesTo("user_info")[0];

    auto* payments = Browser::PaymentWindowManager::GetInstance();
    ASSERT_TRUE(WaitFor([&] { return payments->GetWindowCount() == 1; })) << GameOut();
    const std::wstring paymentAddress = payments->GetWindows()[0]->GetStartUrl();
    EXPECT_EQ(0u, paymentAddress.rfind(CCharacterConversion::GetUnicodeFromeUtf8(base_ + "pay/"), 0)) << paymentAddress;
    EXPECT_NE(std::wstring::npos, paymentAddress.find(L"?ac=payment&is_micro=1&token=paytoken-1042-goods_1"))
        << paymentAddress;
    const std::string report = OperatorStandIn::GameCentreRoute("exeGame", "gameReport");
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& r : standIn_.RequestsTo(report))
            if (r.Field("action") == "game_login") return true;
        return false;
    }));

    CloseTheSampleGame();
    EXPECT_TRUE(State(L"game_btn").enabled);
    EXPECT_FALSE(State(L"close_current_game_btn").visible);
    Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::Payment, {});
}

// A game that asks for the user while the login holds no user cookie (its
// text is not a JSON object) is answered with code 106 and no data. (The
// play check needs the cookie: it is lost once the game runs.)
TEST_F(ClientGameViewTest, AUserQuestionWithoutAUserCookieIsAnswered106) {
    const std::string commands = folder_ + "/game.commands";
    std::ofstream(commands).close();
    OpenWithTheSampleGameInstalled("--commands=" + commands);
    StartTheSampleGame();
    _RESULTDATA login;
    login.userId = L"10001";
    login.username = kLoginId;
    login.cookies = L"[\"not\", \"an object\"]";
    // The login changes only while no request reads it, as at a real login
    // (the start's reports may still be on their way).
    ASSERT_TRUE(CHttpThreadBase::WaitForAllRequests(30000));
    loginFacade_.SetLoginSuccessResult(true, &login);
    std::ofstream(commands, std::ios::app) << "send user_info\n";
    ASSERT_TRUE(WaitFor([&] { return !RepliesTo("user_info").empty(); })) << GameOut();
    const std::string reply = RepliesTo("user_info")[0];
    EXPECT_NE(std::string::npos, reply.find("\"code\":106")) << reply;
    EXPECT_NE(std::string::npos, reply.find("\"msg\":\"User cookie error\"")) << reply;
    EXPECT_EQ(std::string::npos, reply.find("\"data\"")) << reply;
    CloseTheSampleGame();
}

// Uninstall from the item menu while the game runs: after the question the
// user is told to close the game first; the game, its files and its item stay.
TEST_F(ClientGameViewTest, UninstallIsRefusedWhileTheGameRuns) {
    OpenWithTheSampleGameInstalled("");
    StartTheSampleGame();
    const std::vector<Box> boxes = ChooseFromMenuAnswering(1042, L"ele_unistall_game", {true, true});
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(Text(L"id_uninstall"), boxes[0].title);
    EXPECT_EQ(Text(L"id_close_game_first"), boxes[1].content);
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, Q7GameManager::getInstance().GetGameState(1042));
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/Q7Games/sample/JovSampleGame"));
    EXPECT_EQ(std::vector<int>({1042}), ItemTags());
    EXPECT_EQ(Text(L"id_running"), State(L"game_btn").text);
    jov::client::testing::FlushUiTasks();
    for (const auto& r : standIn_.RequestsTo(OperatorStandIn::GameCentreRoute("exeGame", "gameReport")))
        EXPECT_NE("game_uninstall", r.Field("action"));
    CloseTheSampleGame();
}

// An update whose package cannot be fetched: OK on the failure message
// drops the download only; the installed game stays, with its version.
TEST_F(ClientGameViewTest, OkAfterAFailedUpdateKeepsTheInstalledGame) {
    PackageServer server;
    server.AddFile("1042.zip", "never served", PackageServer::Fault::NotFound);
    server.Start();
    Local(1042, Q7_GAME_STATE_INSTALLED, 3);
    GameDetailParams detail = Detail(1042, 2, 4, "Sample Game");
    detail.url = server.ListUrl();
    games_.SetGameDetailList({detail});
    ASSERT_NE(nullptr, Open());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    ASSERT_EQ(Text(L"id_update"), State(L"game_btn").text);

    std::wstring content;
    std::atomic<bool> answered{false};
    jov::testing::ShowModalAndDrive(
        L"CMessageBoxWindow",
        [&] {
            // No install window for an update: the download starts at once.
            Auto::Click(Hwnd(), L"game_btn");
            WaitFor([&] { return answered.load(); });
        },
        [&] {
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 30000);
            if (box) {
                content = Auto::GetState(box, L"contentthree").text;
                Auto::Click(box, L"okonebtn");
                Auto::WaitForWindowGone(box);
            }
            answered = true;
        });
    EXPECT_EQ(Text(L"id_game_download_error_tips"), content);
    // The update asked for the package (its record is kept at the installed
    // game's folder, whatever the catalogue now calls the game).
    ASSERT_EQ(1u, server.RequestsFor("1042.zip").size());
    jov::client::testing::FlushUiTasks();
    const AllGameConfigInfoModel local = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042);
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, local.state);
    EXPECT_EQ(3, local.version_code);
    EXPECT_TRUE(std::filesystem::exists(local.game_folder));
    EXPECT_EQ(std::vector<int>({1042}), ItemTags());
    EXPECT_EQ(Text(L"id_update"), State(L"game_btn").text);
    EXPECT_FALSE(State(L"game_progress").visible);
}

// The item menu puts a shortcut of an installed game on the desktop that
// starts the client with "-ToExeGame <id>"; a client told to open a game
// (1189, as the start-up does for that argument) shows the game's pane.
TEST_F(ClientGameViewTest, TheDesktopShortcutNamesTheGameAndOpeningAGameShowsItsPane) {
    const std::string desktop = folder_ + "/Desktop";
    std::filesystem::create_directories(desktop);
    jov::testing::ScopedEnv env("XDG_DESKTOP_DIR", desktop);
    Local(1042, Q7_GAME_STATE_INSTALLED, 100);
    games_.SetGameDetailList({Detail(1042, 2, 100, "Sample Game")});
    ASSERT_NE(nullptr, Open());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    const Box box = ChooseFromMenu(1042, L"ele_create_shortcut", true);
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(Text(L"id_create_shortcut_successfully"), box.content);
    const std::filesystem::path link = std::filesystem::path(desktop) / "Moon.desktop";
    ASSERT_TRUE(std::filesystem::exists(link));
    std::ifstream in(link, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("-ToExeGame 1042")) << text;
    EXPECT_NE(std::string::npos, text.find("JOVClient.exe")) << text;

    // A game the list does not hold yet: its details are fetched and shown.
    PostMessageW(Hwnd(), 1189, 0, 1043);
    ASSERT_TRUE(WaitFor([&] { return State(L"detail_name_label").text == L"Star Harbour"; }));
    EXPECT_EQ(Text(L"id_pre_register"), State(L"game_btn").text);
    EXPECT_TRUE(State(L"game_btn").enabled);
    EXPECT_FALSE(State(L"unistall_game_btn").visible);
    // Id 0 and negative ids open nothing.
    PostMessageW(Hwnd(), 1189, 0, static_cast<LPARAM>(-5));
    jov::client::testing::FlushUiTasks();
    EXPECT_EQ(L"Star Harbour", State(L"detail_name_label").text);
}

// A game the play check names as taken down (the stand-in's 1044) goes
// from the list with its files, and the pane no longer offers it: no click
// downloads it again.
TEST_F(ClientGameViewTest, ATakenDownGameLeavesTheListAndThePaneOffersNothing) {
    Local(1044, Q7_GAME_STATE_INSTALLED, 210);
    games_.SetGameDetailList({Detail(1044, 2, 210, "Retired Quest")});
    ASSERT_NE(nullptr, Open());
    ASSERT_EQ(Auto::Result::Done, Auto::Run(Hwnd(), [&](DuiLib::CPaintManagerUI&) {
                  window_->ReloadLeftListUI();
                  return true;
              }));
    ASSERT_EQ(Text(L"id_start_game"), State(L"game_btn").text);

    std::wstring content;
    std::atomic<bool> answered{false};
    jov::testing::ShowModalAndDrive(
        L"CMessageBoxWindow",
        [&] {
            Auto::Click(Hwnd(), L"game_btn");
            WaitFor([&] { return answered.load(); });
        },
        [&] {
            HWND box = Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 30000);
            if (box) {
                content = Auto::GetState(box, L"contentthree").text;
                Auto::Click(box, L"okonebtn");
                Auto::WaitForWindowGone(box);
            }
            answered = true;
        });
    jov::client::testing::FlushUiTasks();
    EXPECT_EQ(Text(L"id_game_taken_down_tips_will_remove"), content);
    EXPECT_EQ(-1, Q7GameManager::getInstance().GetGameState(1044));
    EXPECT_TRUE(ItemTags().empty());
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/Q7Games/Moon"));
    EXPECT_FALSE(State(L"game_btn").enabled);
    EXPECT_EQ(L"", State(L"game_btn").text);
    EXPECT_EQ(L"1044", State(L"detail_name_label").text);
    EXPECT_FALSE(State(L"close_current_game_btn").visible);
    EXPECT_EQ(Auto::Result::Failed, Auto::Click(Hwnd(), L"game_btn"));
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"ClientGameInstallWnd", nullptr, 0));
    // The server hears that the game left the user's list.
    const std::string listUpdate = OperatorStandIn::GameCentreRoute("exeGame", "updateUserGameList");
    ASSERT_TRUE(standIn_.WaitForRequests(listUpdate, 1));
    EXPECT_EQ("0", standIn_.RequestsTo(listUpdate).back().Field("operation"));
}

// Pause and resume: a paused download reads "Continue" and ends its
// transfer; the resume starts a new one and the game then installs.
TEST_F(ClientGameViewTest, ADownloadPausesAndResumesFromWhereItStopped) {
    PackageServer server;
    ASSERT_NO_FATAL_FAILURE(InstallFromAHeldServer(server));
    EXPECT_EQ(Text(L"id_pause"), State(L"game_btn").text);
    EXPECT_TRUE(State(L"game_progress").visible);
    ASSERT_TRUE(server.WaitForHold());
    // The bytes sent before the hold are on disk: the resume asks for the rest.
    const std::string saved = Q7DownConfigUtils::GetGameDownInfoModel(1042).data.at(0).savepath;
    ASSERT_TRUE(WaitFor([&] {
        std::error_code error;
        return std::filesystem::file_size(saved, error) == 4096u;
    }));

    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"game_btn"));
    EXPECT_EQ(Text(L"id_continue"), State(L"game_btn").text);
    EXPECT_EQ(Text(L"id_game_down_pause") + L":", State(L"download_status_label").text);
    EXPECT_FALSE(State(L"download_speed_label").visible);
    server.ReleaseHold();

    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"game_btn"));
    EXPECT_EQ(Text(L"id_pause"), State(L"game_btn").text);
    EXPECT_EQ(Text(L"id_game_downing") + L":", State(L"download_status_label").text);
    ASSERT_TRUE(WaitFor([&] {
        return Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042).state == Q7_GAME_STATE_INSTALLED &&
               State(L"game_btn").text == Text(L"id_start_game");
    }));
    // The pause ended the held transfer; the resume made a new one.
    const auto requests = server.RequestsFor("1042.zip");
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("", requests[0].range);
    EXPECT_EQ("bytes=4096-", requests[1].range);
}

// The window closed while a download runs: the download is cancelled, the
// pools are joined without waiting for the server, nothing is left running.
TEST_F(ClientGameViewTest, ClosingTheWindowMidDownloadIsClean) {
    PackageServer server;
    ASSERT_NO_FATAL_FAILURE(InstallFromAHeldServer(server));
    ASSERT_TRUE(server.WaitForHold());
    const HWND hwnd = Hwnd();
    DestroyWindow(hwnd);  // joins the pools: the held transfer is cancelled
    EXPECT_FALSE(IsWindow(hwnd));
    server.ReleaseHold();
    EXPECT_NE(Q7_GAME_STATE_INSTALLED, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042).state);
}

// The window closed while a package is being unpacked: the close waits for
// the unpacking (it runs on the window's pool), which ends with the game
// installed; what it had for the window is dropped, no box opens.
TEST_F(ClientGameViewTest, ClosingTheWindowMidExtractionIsClean) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheSampleGameDownloaded());
    // The close then comes while the unpacking runs.
    ASSERT_NO_FATAL_FAILURE(HoldUnpackingUntilClose());
    jov::testing::LogCapture log(CLogger::get());
    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"game_btn"));
    EXPECT_EQ(Text(L"id_unzipping"), State(L"game_btn").text);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("StartUnzip"); }));
    EXPECT_EQ(Q7_GAME_STATE_DOWNLOADED, Q7GameManager::getInstance().GetGameState(1042)) << "held before it starts";

    const HWND hwnd = Hwnd();
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(nullptr, Auto::FindTopWindow(L"CMessageBoxWindow", nullptr, 0));
    const AllGameConfigInfoModel after = Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042);
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, after.state);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(after.game_folder) / "JovSampleGame"));
    jov::client::testing::FlushUiTasks();
}

// Two clicks on the button of a downloaded game unpack it once: a second
// unpacking would find it unpacking, fail, and its failure would remove the
// game. (Both clicks come while the first unpacking is held at the list's
// lock; the close lets it go and waits for every unpacking queued.)
TEST_F(ClientGameViewTest, TwoClicksUnpackADownloadedGameOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenWithTheSampleGameDownloaded());
    ASSERT_NO_FATAL_FAILURE(HoldUnpackingUntilClose());
    jov::testing::LogCapture log(CLogger::get());
    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"game_btn"));
    ASSERT_TRUE(WaitFor([&] { return log.Contains("StartUnzip"); }));
    ASSERT_EQ(Auto::Result::Done, Auto::Click(Hwnd(), L"game_btn"));
    jov::client::testing::FlushUiTasks();
    DestroyWindow(Hwnd());
    EXPECT_EQ(1u, log.Matching("调用StartUnzip方法").size());
    EXPECT_EQ(Q7_GAME_STATE_INSTALLED, Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(1042).state);
}

// The game's support button opens the platform's client-login page over
// https; the login's auth text goes only to an operator host.
TEST_F(ClientGameViewTest, TheSupportPageIsHttpsAndCarriesTheAuthOnlyToOperatorHosts) {
    jov::client::testing::RecordingOpener tabs;
    Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::CommonTab, [&] { return &tabs; });
    ASSERT_NE(nullptr, Open());
    const std::string action = "support";
    const std::string data = R"({"game_id":1042,"role_id":"r","role_name":"n","language":"en"})";
    for (bool operatorHost : {true, false}) {
        SCOPED_TRACE(operatorHost);
        standIn_.WriteSettingsFile(folder_, std::string("OperatorWebHosts=") +
                                                (operatorHost ? "127.0.0.1" : "operator.invalid") +
                                                "\nSupportPageSuffix=&page=support\n");
        CSettings::Reload();
        tabs.calls.clear();
        SendMessageW(Hwnd(), 1168, reinterpret_cast<WPARAM>(action.c_str()), reinterpret_cast<LPARAM>(data.c_str()));
        ASSERT_EQ(1u, tabs.calls.size());
        const std::wstring url = tabs.calls[0].url;
        EXPECT_EQ(0u, url.rfind(L"https://127.0.0.1:", 0)) << url;
        EXPECT_NE(std::wstring::npos, url.find(L"/?ct=user&ac=clientLogin")) << url;
        EXPECT_EQ(operatorHost, url.find(L"&auth=auth-10001") != std::wstring::npos) << url;
        EXPECT_NE(std::wstring::npos, url.find(L"&page=support")) << url;
    }
    Browser::SubWindowOpener::SetInstance(Browser::SubWindowOpener::Kind::CommonTab, {});
}

}  // namespace
