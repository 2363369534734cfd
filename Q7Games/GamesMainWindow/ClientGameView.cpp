// The main window's client-game view (see the header): the game list, the
// game items, the detail pane and the jumps to one game.
//
// The delivered main window skin has no place for the view: it is built from
// its own skin when the window is set up and put below the title bar,
// hidden until there is a client game to show. Every operation looks its
// controls up and skips the ones a skin leaves out.
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/MainContext.h"
#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CMessageBoxFacade.h"
#include "CSettings.h"
#include "CShellFolder.h"
#include "ClientConfigManager.h"
#include "GameCenter/CGameCenterRequest.h"
#include "GameCenter/CGetGameDetailThread.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GameCenter/EventReportThread.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/ClientGameView.h"
#include "GamesMainWindow/ClientGameText.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "WinUser.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <string>

using namespace DuiLib;

namespace Browser {

namespace {

// The view, a game item and the item menu are built from skins of their own.
constexpr const wchar_t* kClientGameViewSkin = L"SkinXml\\GamesMainWindow\\WebTabClientItem.xml";
constexpr const wchar_t* kGameItemSkin = L"SkinXml\\GamesMainWindow\\game_item.xml";
constexpr const wchar_t* kClientGameMenuSkin = L"SkinXml/Menu/client_game_menu.xml";
// ARGB with full alpha; SetDisabledColor writes this one out as "#FF737373".
constexpr DWORD kPreRegisteredColor = 0xFF737373;
constexpr DWORD kActionColor = 0xFF22AC38;
constexpr int kBackgroundWidth = 1437;
// AlignGameBackground moves the picture only when both limits are reached: a client area of 1300
// by 650 leaves it where the layout put it.
constexpr int kWideClientWidth = 1260;
constexpr int kWideClientHeight = 700;

// These labels go on and off together with the progress bar in ShowDownloadProgress.
// RefreshGameDetail sets them one by one, because the speed is hidden while a download is paused.
const wchar_t* const kProgressLabels[] = {L"progress_display_label", L"download_speed_label", L"download_status_label",
                                          L"download_size_label"};

std::wstring Wide(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }
std::string Utf8(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }

// Null is accepted, so RefreshGameDetail can pass the button without checking that the skin has
// one. The attribute takes text: 0xFF22AC38 becomes "#FF22AC38", nine characters and the
// terminator, well within the buffer.
void SetDisabledColor(CControlUI* control, DWORD color) {
    if (!control) return;
    wchar_t text[16];
    std::swprintf(text, 16, L"#%08X", static_cast<unsigned>(color));
    control->SetAttribute(L"disabledbkcolor", text);
}

// A menu entry's icon and text turn hot while the pointer is over it.
void ShowHoverLook(CControlUI* entry, const wchar_t* iconName, const wchar_t* textName, const wchar_t* hotImage,
                   const wchar_t* image) {
    // The delegate runs long after this function has returned, so it copies the pointers. The
    // strings behind them must last as long as the menu does; the literals passed by
    // ShowClientGameMenu do.
    entry->OnNotify += CDelegate([=](void* param) {
        auto* msg = static_cast<TNotifyUI*>(param);
        const bool enter = msg->sType == DUI_MSGTYPE_MOUSEENTER;
        if (!enter && msg->sType != DUI_MSGTYPE_MOUSELEAVE) return true;
        // The menu has a paint manager of its own, so the icon and the label are looked up through
        // the sender's manager and not through the view's m_pm.
        CPaintManagerUI* owner = msg->pSender->GetManager();
        if (CControlUI* icon = owner->FindSubControlByName(msg->pSender, iconName))
            icon->SetBkImage(enter ? hotImage : image);
        if (auto* text = dynamic_cast<CLabelUI*>(owner->FindSubControlByName(msg->pSender, textName)))
            text->SetTextColor(enter ? 0xDE3F05 : 0xFFFFFF);
        return true;
    });
}

// Negative means "no game", and callers test for it. The digit check has to come before std::stoi,
// which throws on text without digits and on values beyond an int; nine digits reach 999999999 at
// most, which fits. Leading zeros fall away, so "0123" gives 123, the same number SameNumericId is
// used to match.
int ParseId(const std::string& text) {
    // Ids are digits; anything else is no game.
    if (!CGameCenterRequest::IsPlainDigits(text, 9)) return -1;
    return std::stoi(text);
}

}  // namespace

// The view is the window's own member m_clientGames, so the window reference holds for the view's
// whole life. Downloads and extractions get a pool each: downloads that fill their pool do not
// keep a finished package from being unpacked. EndDownloads shuts both pools down.
CClientGameView::CClientGameView(CGamesManagerWindow& window)
    : m_window(window),
      m_pm(window.m_pm),
      m_downloadPool(std::make_unique<WorkerPool>(kWorkerThreads)),
      m_unzipPool(std::make_unique<WorkerPool>(kWorkerThreads)) {}

CFacadeBase* CClientGameView::Registry() const { return m_window.GetRegistry(); }

HWND CClientGameView::Hwnd() const { return m_window.GetHWND(); }

// The task is handed the view when it runs, so a task queued from a pool thread need not capture a
// pointer to it. This call itself goes through m_window, which is why the pool code tests the
// window's alive token before calling it.
void CClientGameView::PostUiTask(std::function<void(CClientGameView&)> task) {
    m_window.PostUiTask([task = std::move(task)](CGamesManagerWindow& window) { task(window.m_clientGames); });
}

// ---- small helpers ----------------------------------------------------------------------

std::wstring CClientGameView::FormatByteSize(int64_t bytes) {
    static const wchar_t* const kUnits[] = {L"B", L"KB", L"MB", L"GB", L"TB", L"PB", L"EB", L"ZB", L"YB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // 1536 bytes are divided once and give "1.50KB"; 1023 stay "1023.00B". The limit of 8 is the
    // index of the last unit, so the lookup below cannot run past the table. A negative count is
    // never divided and shows in bytes.
    while (value >= 1024.0 && unit < 8) {
        value /= 1024.0;
        ++unit;
    }
    wchar_t text[64];
    // "%ls" means a wide string to every C library, while plain "%s" in a wide format is read as
    // wide by some and as narrow by others.
    std::swprintf(text, 64, L"%.2f%ls", value, kUnits[unit]);
    return text;
}

// The tag set by CreateGameItem is what ties a row to its game. Null stands both for a skin
// without a list and for a game that is not listed, so callers treat the two alike. With equal
// tags the first row wins.
CControlUI* CClientGameView::FindGameItem(int gameId) {
    auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("game_list")));
    if (!list) return nullptr;
    for (int i = 0; i < list->GetCount(); ++i) {
        CControlUI* item = list->GetItemAt(i);
        if (item && static_cast<int>(item->GetTag()) == gameId) return item;
    }
    return nullptr;
}

// The pointer is borrowed from m_downloads and ends with its entry, so it must not be kept across
// a call that can erase it, such as RemoveItemAndDownload. Null is a normal answer even for a game
// recorded as downloading, when the download was begun by an earlier run.
CClientGameView::Download* CClientGameView::FindDownload(CControlUI* item) {
    auto it = m_downloads.find(item);
    return it == m_downloads.end() ? nullptr : it->second.get();
}

void CClientGameView::ShowDownloadProgress(bool visible) {
    if (CControlUI* bar = m_pm.FindControl(_T("game_progress"))) bar->SetVisible(visible);
    for (const wchar_t* name : kProgressLabels)
        if (CControlUI* label = m_pm.FindControl(name)) label->SetVisible(visible);
}

// m_pCurrentGameItem must be null or point to a living row here, because the old row's mark is
// taken off through it; RemoveItemAndDownload clears it for that reason. Passing null ends the
// selection: the pane then belongs to no row, and OnDownloadProgress stops writing to it.
void CClientGameView::SelectGameItem(CControlUI* item) {
    if (m_pCurrentGameItem && m_pCurrentGameItem != item) {
        if (CControlUI* sign = m_pm.FindSubControlByName(m_pCurrentGameItem, _T("selected_sign_control")))
            sign->SetVisible(false);
    }
    m_pCurrentGameItem = item;
    if (!item) return;
    if (CControlUI* sign = m_pm.FindSubControlByName(item, _T("selected_sign_control"))) sign->SetVisible(true);
    // The list keeps a selection of its own beside the mark. It has to follow, because
    // ResetPaneAfterRemoval asks the list, not m_pCurrentGameItem, which row comes next.
    if (auto* element = static_cast<IListItemUI*>(item->GetInterface(_T("ListItem")))) element->Select(true, false);
}

// False means that no pictures are known for the game. The controls then keep what they showed
// before, and RefreshGameDetail skips the alignment.
bool CClientGameView::ShowDetailPictures(int64_t gameId) {
    auto* games = FacadeOf<CGamesMainFacade>(Registry());
    const std::optional<GameImageInfo> images = games ? games->FindGameImages(std::to_string(gameId)) : std::nullopt;
    if (!images) return false;
    if (CControlUI* back = m_pm.FindControl(_T("game_bkimg_label"))) back->SetBkImage(images->back_pic.c_str());
    if (CControlUI* icon = m_pm.FindControl(_T("detail_game_icon"))) icon->SetBkImage(images->icon_b.c_str());
    return true;
}

void CClientGameView::LoadGameDetailPage(int gameId, int browserId) {
    auto* browsers = FacadeOf<CBrowserFacade>(Registry());
    if (!browsers) return;
    // The setting may end in slashes while the path below brings its own, so they are stripped
    // first: "host/" and game 12 give "host/exe/?ac=game&game=12".
    std::wstring root = CSettings::GetW(L"PlatformSite");
    while (!root.empty() && root.back() == L'/') root.pop_back();
    browsers->LoadUrl(root + L"/exe/?ac=game&game=" + std::to_wstring(gameId), browserId);
}

// ---- the view ---------------------------------------------------------------------------

void CClientGameView::AttachClientGameView() {
    if (m_pm.FindControl(_T("game_list"))) return;  // a skin that already declares it
    auto* root = dynamic_cast<CContainerUI*>(m_pm.GetRoot());
    if (!root) return;
    CDialogBuilder builder;
    // Built without a parent: m_window serves as the builder's callback and m_pm as the manager,
    // but no container owns the view until it is added to the root below.
    CControlUI* view = builder.Create(kClientGameViewSkin, nullptr, &m_window, &m_pm, nullptr);
    if (!view) {
        LOG_ERROR(CLogger::getOutPutMsg("the client-game view cannot be built"), "CGamesManagerWindow");
        return;
    }
    // Hidden before it joins the root, so the layout gives it no room until ShowClientGameView is
    // called.
    view->SetVisible(false);
    // Below the title bar, above the main browser's area.
    const int at = m_window.m_pWindowHead ? root->GetItemIndex(m_window.m_pWindowHead) + 1 : 0;
    // Once added, the root owns the view; when the root refuses it, nobody does, and it has to be
    // freed here. With the title bar at index 0 the view goes to 1. A title bar that is not a
    // direct child has index -1, which puts the view first.
    if (!root->AddAt(view, at)) delete view;
}

void CClientGameView::ShowClientGameView() {
    if (CControlUI* view = m_pm.FindControl(_T("client_game_view"))) view->SetVisible(true);
    if (CControlUI* column = m_pm.FindControl(_T("ver_MyGame"))) column->SetVisible(true);
    if (CControlUI* pane = m_pm.FindControl(_T("hor_game_title"))) pane->SetVisible(true);
    // The view has its own page area for the browser: it takes the place of
    // the browser's.
    if (m_window.m_pBrowserUi) m_window.m_pBrowserUi->SetVisible(false);
    // Comes last so that the placing finds the view already shown and the browser's own area
    // already hidden.
    m_window.PlaceMainBrowser();
}

// ---- game items -------------------------------------------------------------------------

CControlUI* CClientGameView::CreateGameItem(int gameId, const std::wstring& name, const std::wstring& iconPath) {
    // Name and icon path come from outside and can be of any length, so only a prefix of each goes
    // into the log.
    LOG_INFO(CLogger::getOutPutMsg("创建游戏Item，GameId:{},Name:{},Path:{}"), "CGamesManagerWindow", gameId,
             CLogger::prefixForLog(Utf8(name), 128), CLogger::prefixForLog(Utf8(iconPath), 256));
    auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("game_list")));
    if (!list) return nullptr;
    CDialogBuilder builder;
    CControlUI* item = builder.Create(kGameItemSkin, nullptr, &m_window, &m_pm, nullptr);
    if (!item) return nullptr;
    item->OnNotify += MakeDelegate(this, &CClientGameView::OnGameItemEvent);
    // From here on the row is found by this tag: FindGameItem, the click handler and the progress
    // updates all compare it with a game id.
    item->SetTag(static_cast<UINT_PTR>(gameId));
    // The list owns the row only after a successful Add. On refusal the row is freed here and the
    // caller gets null, as it does when the list or the skin is missing.
    if (!list->Add(item)) {
        delete item;
        return nullptr;
    }
    ShowGameItemName(item, name, iconPath);
    return item;
}

// The row is made at the end of the list by CreateGameItem and then moved to index 0. Null comes
// back for an id that ParseId refuses and when no row can be made. A game without known pictures
// still gets its row, with an empty icon path.
CControlUI* CClientGameView::AddGameItemOnTop(const GameDetailParams& record) {
    const int gameId = ParseId(record.gameId);
    if (gameId < 0) return nullptr;
    std::wstring icon;
    if (auto* games = FacadeOf<CGamesMainFacade>(Registry())) {
        if (std::optional<GameImageInfo> images = games->FindGameImages(std::to_string(gameId))) icon = images->icon_s;
    }
    CControlUI* item = CreateGameItem(gameId, ClientGameText::Shown(record.gameName), icon);
    if (auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("game_list")))) {
        if (item) list->SetItemIndex(item, 0);
    }
    return item;
}

// Used for new rows and for rows kept by ReloadLeftListUI, so a renamed game changes in place. The
// tooltip is taken from the control under the pointer, not from its parent, so each part that can
// cover the row needs the text as well.
void CClientGameView::ShowGameItemName(CControlUI* item, const std::wstring& name, const std::wstring& iconPath) {
    if (CControlUI* label = m_pm.FindSubControlByName(item, _T("label_game_name"))) label->SetText(name.c_str());
    if (CControlUI* icon = m_pm.FindSubControlByName(item, _T("label_game_icon"))) icon->SetBkImage(iconPath.c_str());
    item->SetToolTip(name.c_str());
    for (const wchar_t* part : {L"layout_game", L"layout_game_title", L"label_game_icon", L"label_game_name",
                                L"label_game_download_status"}) {
        if (CControlUI* control = m_pm.FindSubControlByName(item, part)) control->SetToolTip(name.c_str());
    }
}

bool CClientGameView::OnGameItemEvent(void* param) {
    auto* msg = static_cast<TNotifyUI*>(param);
    if (!msg || !msg->pSender) return true;
    // Notifications of the item's own parts come here too: the item is the
    // one tagged with a game.
    CControlUI* item = msg->pSender;
    while (item && item->GetInterface(_T("ListItem")) == nullptr) item = item->GetParent();
    if (!item) return true;
    const int gameId = static_cast<int>(item->GetTag());
    // A click on the row that is already current skips the selection but still refreshes the pane
    // and loads the page, so it can be used to bring both up to date.
    if (msg->sType == DUI_MSGTYPE_CLICK || msg->sType == DUI_MSGTYPE_ITEMCLICK) {
        if (item != m_pCurrentGameItem) SelectGameItem(item);
        RefreshGameDetail(item);
        int browserId = 0;
        // The selected tab's browser, when the tab strip holds a web tab, comes with the tabs.
        LoadGameDetailPage(gameId, browserId);
        return true;
    }
    if (msg->sType == DUI_MSGTYPE_MENU) {
        std::shared_ptr<GameDetailParams> record = FindExeGameDetail(std::to_wstring(gameId));
        if (!record || record->status == 1) return false;  // no menu for a game open for pre-registration
        // For state -1 RefreshGameDetail posts 0 for the uninstall button, and here too no menu
        // opens: there is nothing local to uninstall or to make a shortcut for.
        if (gameId != -1 && Q7GameManager::getInstance().GetGameState(gameId) != -1) ShowClientGameMenu(gameId);
        return true;
    }
    return true;
}

// Fills the pane from three sources: the server's record gives name, version and status,
// Q7GameManager the local state and whether the game runs, and the row's entry in m_downloads the
// progress. Without a record the pane stays as it is. The selection is not touched, so callers
// select the row first when the pane is to change games.
void CClientGameView::RefreshGameDetail(CControlUI* item) {
    if (!item) return;
    const int gameId = static_cast<int>(item->GetTag());
    CControlUI* button = m_pm.FindControl(_T("game_btn"));
    CControlUI* close = m_pm.FindControl(_T("close_current_game_btn"));
    CControlUI* uninstall = m_pm.FindControl(_T("unistall_game_btn"));
    auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(_T("game_progress")));
    CControlUI* percent = m_pm.FindControl(_T("progress_display_label"));
    CControlUI* speed = m_pm.FindControl(_T("download_speed_label"));
    CControlUI* status = m_pm.FindControl(_T("download_status_label"));
    CControlUI* size = m_pm.FindControl(_T("download_size_label"));

    std::shared_ptr<GameDetailParams> record = FindExeGameDetail(std::to_wstring(gameId));
    if (!record) return;
    if (ShowDetailPictures(gameId)) AlignGameBackground();
    if (auto* name = dynamic_cast<CLabelUI*>(m_pm.FindControl(_T("detail_name_label")))) {
        name->SetText(ClientGameText::Shown(record->gameName).c_str());
        name->SetAutoCalcWidth(true);
        // openDesktopMyGamePage reads this tag to learn which game the pane shows when no row is
        // selected.
        name->SetTag(static_cast<UINT_PTR>(gameId));
    }
    if (CControlUI* version = m_pm.FindControl(_T("detail_version_label"))) {
        version->SetText(ClientGameText::Shown(record->version).c_str());
        version->SetVisible(!record->version.empty());
    }
    // OnGameButtonClick falls back to this tag when no row is selected, so it has to follow the
    // pane's game.
    if (button) button->SetTag(static_cast<UINT_PTR>(gameId));

    auto setButton = [&](const wchar_t* textId) {
        if (button) button->SetText(ClientGameText::Get(textId).c_str());
    };
    // Status 4 is a game the user has pre-registered for. It cannot be acted on, so the button is
    // greyed and the method ends here, before any local state is looked at.
    if (record->status == 4) {
        if (button) {
            button->SetEnabled(false);
            setButton(L"id_pre_registered");
            SetDisabledColor(button, kPreRegisteredColor);
        }
        ShowDownloadProgress(false);
        if (close) close->SetVisible(false);
        if (uninstall) uninstall->SetVisible(false);
        return;
    }
    // Undoes the grey that a pre-registered or vanished game may have left on the shared button;
    // otherwise a running game's disabled button would show it.
    SetDisabledColor(button, kActionColor);
    Q7GameManager& games = Q7GameManager::getInstance();
    const int state = games.GetGameState(gameId);
    const AllGameConfigInfoModel local = games.GetGameConfigInfoModelFromGameid(gameId);
    ::PostMessageW(Hwnd(), CGamesManagerWindow::kUninstallButton, static_cast<WPARAM>(gameId), state == -1 ? 0 : 1);

    switch (state) {
        // A downloaded package still has to be unpacked, so it offers "install" just as a game
        // with nothing local does. OnGameButtonClick tells the two apart by the state and extracts
        // the first but downloads the second.
        case Q7_GAME_STATE_NONE:
        case Q7_GAME_STATE_DOWNLOADED:
            setButton(L"id_install");
            break;
        case Q7_GAME_STATE_DOWNLOADING:
        case Q7_GAME_STATE_UPDATE_PENDING: {
            Download* download = FindDownload(item);
            // The state comes from the stored record, the handle only from this run. Without a
            // handle there is no progress to read, so the progress controls are hidden instead of
            // showing figures of another game.
            if (!download) {
                ShowDownloadProgress(false);
                setButton(L"id_install");
                break;
            }
            const bool paused = download->IsPaused();
            setButton(paused ? L"id_continue" : L"id_pause");
            // Progress is a fraction and the cast cuts it off: 0.426 shows as 42 and 0.999 as 99,
            // so 100 does not appear before the download is complete.
            const int value = static_cast<int>(download->Progress() * 100);
            if (bar) {
                bar->SetVisible(true);
                bar->SetValue(value);
            }
            if (percent) {
                percent->SetVisible(true);
                percent->SetText((std::to_wstring(value) + L"%").c_str());
            }
            if (status) {
                status->SetVisible(true);
                status->SetText((ClientGameText::Get(paused ? L"id_game_down_pause" : L"id_game_downing") + L":").c_str());
            }
            // Only the visibility is set here; the figure itself is written by OnDownloadProgress
            // with the next report.
            if (speed) speed->SetVisible(!paused);
            if (size) {
                size->SetVisible(true);
                size->SetText((FormatByteSize(download->DoneBytes()) + L"/" + FormatByteSize(download->TotalBytes())).c_str());
            }
            break;
        }
        case Q7_GAME_STATE_INTERRUPTED:
            setButton(L"id_continue");
            ShowDownloadProgress(false);
            break;
        case Q7_GAME_STATE_UNPACKING:
            setButton(L"id_unzipping");
            ShowDownloadProgress(false);
            break;
        case Q7_GAME_STATE_INSTALLED:
            // The server's version code decides: local 5 against 7 offers the update, equal codes
            // offer the start. OnGameButtonClick recognises an update by comparing the button's
            // text with "id_update", so a change of the text id here must be made there too.
            setButton(local.game_id >= 1 && local.version_code < record->versionCode ? L"id_update" : L"id_start_game");
            ShowDownloadProgress(false);
            break;
        default:
            break;
    }
    // Comes after the state's text so that "running" replaces it whatever the state is. The same
    // call enables the button again for a game that is not running, which undoes the disabling by
    // an earlier game or a sent pre-registration.
    const bool running = games.IsGameRunning(gameId);
    if (button) {
        button->SetEnabled(!running);
        if (running) setButton(L"id_running");
    }
    if (close) close->SetVisible(running);
}

// 0 asks for a full refresh of the selected row's pane, and nothing happens when no row is
// selected. Any other id only changes the pictures and aligns them; texts and buttons stay.
void CClientGameView::OnGameTitleRefresh(LPARAM gameId) {
    LOG_INFO(CLogger::getOutPutMsg("WM_GAME_TITLE_REFRESH"), "CGamesManagerWindow");
    if (gameId == 0) {
        if (m_pCurrentGameItem) RefreshGameDetail(m_pCurrentGameItem);
        return;
    }
    ShowDetailPictures(gameId);
    AlignGameBackground();
}

// ---- the item menu ----------------------------------------------------------------------

void CClientGameView::ShowClientGameMenu(int gameId) {
    // Just below and right of the pointer.
    POINT point{};
    ::GetCursorPos(&point);
    point.x += 5;
    point.y += 5;
    // Made with new because the popup stays open after this function has returned.
    auto* menu = new CMenuWnd();
    if (!menu->Init(nullptr, kClientGameMenuSkin, point, &m_pm)) return;  // freed by Init
    CPaintManagerUI* pm = menu->GetPaintManager();
    // The id travels with each entry as its user data and comes back in OnClientGameMenuCommand.
    // The command thus acts on the game the menu was opened for, even if another row has been
    // selected since.
    const std::wstring id = std::to_wstring(gameId);
    if (CControlUI* uninstall = pm->FindControl(_T("ele_unistall_game"))) {
        uninstall->SetRichEvent(true);
        uninstall->SetUserData(id.c_str());
        ShowHoverLook(uninstall, L"unistall_ico_label", L"unistall_text_label",
                      L"Resource/GamesMainWindow/hot_uninstall_ico.png", L"Resource/GamesMainWindow/unistall_ico.png");
    }
    if (CControlUI* shortcut = pm->FindControl(_T("ele_create_shortcut"))) {
        // Only an installed game gets the shortcut entry; for the others it is hidden and carries
        // no id.
        const bool installed = Q7GameManager::getInstance().GetGameState(gameId) == Q7_GAME_STATE_INSTALLED;
        shortcut->SetVisible(installed);
        if (installed) {
            shortcut->SetUserData(id.c_str());
            shortcut->SetRichEvent(true);
            if (CControlUI* label = pm->FindControl(_T("create_shortcut_text_label"))) {
                // The width follows the translated text, ten units a character and 14 more, but
                // never falls below 160: 20 characters give 214, while 10 give 114 and so 160.
                const int width = static_cast<int>(label->GetText().GetLength()) * 10 + 14;
                shortcut->SetFixedWidth(std::max(width, 160));
            }
            ShowHoverLook(shortcut, L"create_shortcut_ico_label", L"create_shortcut_text_label",
                          L"file='Resource/GamesMainWindow/shortcut_ico.png' source='14,0,28,14'",
                          L"file='Resource/GamesMainWindow/shortcut_ico.png' source='0,0,14,14'");
        }
    }
    // Has to follow the changes above, since a hidden entry or a wider one alters the size the
    // menu needs.
    menu->ResizeMenu();
}

void CClientGameView::OnClientGameMenuCommand(const std::wstring& name, const std::wstring& userData) {
    // User data that is not a plain number gives -1, and the command is dropped before it can
    // reach an uninstall.
    const int gameId = ParseId(Utf8(userData));
    if (gameId < 0) return;
    if (name == L"ele_unistall_game") UninstallClientGame(gameId);
    else if (name == L"ele_create_shortcut") CreateClientGameShortcut(gameId);
}

void CClientGameView::RemoveGameItemAndDownload(int gameId) {
    CControlUI* item = FindGameItem(gameId);
    if (!item) return;
    if (m_downloads.count(item)) LOG_DEBUG(CLogger::getOutPutMsg("准备卸载"), "CGamesManagerWindow");
    RemoveItemAndDownload(item);
}

// m_downloads is keyed by the row's address, so the entry must go before the row does: a row
// created later could get the same address and would inherit a stranger's download.
void CClientGameView::RemoveItemAndDownload(CControlUI* item) {
    if (auto it = m_downloads.find(item); it != m_downloads.end()) {
        it->second->PauseDownload();
        it->second->CancelDownload();
        // The handle goes; the downloader itself lives on with its task.
        m_downloads.erase(it);
    }
    // Cleared before the list drops the row; otherwise the next SelectGameItem would take the mark
    // off a control that no longer exists.
    if (item == m_pCurrentGameItem) m_pCurrentGameItem = nullptr;
    if (auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("game_list")))) list->Remove(item);
}

void CClientGameView::ResetPaneAfterRemoval(int gameId, bool takenDown) {
    ::PostMessageW(Hwnd(), CGamesManagerWindow::kUninstallButton, static_cast<WPARAM>(gameId), 0);
    ShowDownloadProgress(false);
    auto* list = dynamic_cast<CListUI*>(m_pm.FindControl(_T("game_list")));
    // The removed row is already gone, so this is whichever row the list has selected now. A
    // negative index means none, and the pane must then be set without a row.
    CControlUI* selected = list && list->GetCurSel() >= 0 ? list->GetItemAt(list->GetCurSel()) : nullptr;
    if (selected) {
        SelectGameItem(selected);
        RefreshGameDetail(selected);
        return;
    }
    m_pCurrentGameItem = nullptr;
    // With `takenDown` the pane shows a game that is no longer offered. Otherwise the game can be
    // installed again: the button gets the text and the id, so a click works although no row is
    // selected.
    if (takenDown) {
        ShowGoneGame(gameId);
        return;
    }
    if (CControlUI* button = m_pm.FindControl(_T("game_btn"))) {
        button->SetText(ClientGameText::Get(L"id_install").c_str());
        button->SetTag(static_cast<UINT_PTR>(gameId));
    }
}

void CClientGameView::UninstallClientGame(int gameId) {
    Q7GameManager& games = Q7GameManager::getInstance();
    auto* boxes = FacadeOf<CMessageBoxFacade>(Registry());
    const AllGameConfigInfoModel local = games.GetGameConfigInfoModelFromGameid(gameId);
    // The game's name goes in as a value and not as a format, so a "%" in it stays an ordinary
    // character.
    const std::wstring question =
        ClientGameText::Substitute(ClientGameText::Get(L"id_before_uninstall_tips"), Wide(local.game_name), 511);
    if (!boxes || boxes->CreateMessageBoxWindow(MBT_QUESTION, ClientGameText::Get(L"id_uninstall"), question,
                                                Hwnd()) != MBR_OK)
        return;
    // Asked after the answer and not before, because the game may have been started or closed
    // while the question was open.
    if (games.IsGameRunning(gameId)) {
        boxes->CreateMessageBoxWindow(MBT_WARNING, ClientGameText::Get(L"id_note"),
                                      ClientGameText::Get(L"id_close_game_first"), Hwnd());
        return;
    }
    // The row and its download go before the files: the download is told to stop before
    // UninstallGame begins its work.
    RemoveGameItemAndDownload(gameId);
    LOG_DEBUG(CLogger::getOutPutMsg("调用卸载接口gameid={}"), "CGamesManagerWindow", gameId);
    games.UninstallGame(gameId);
    // The report needs the version code of the server's record. Without a record only the report
    // is left out; the removal is complete either way.
    if (std::shared_ptr<GameDetailParams> record = FindExeGameDetail(std::to_wstring(gameId))) {
        m_window.m_gameRequests.SendGameEvent(gameId, record->versionCode, EventReportThread::kUninstall);
    } else {
        LOG_ERROR(CLogger::getOutPutMsg("No game details available!"), "CGamesManagerWindow");
    }
    ResetPaneAfterRemoval(gameId);
    m_window.UpdateUserGameList(gameId, 0);
}

void CClientGameView::CreateClientGameShortcut(int gameId) {
    const AllGameConfigInfoModel local = Q7GameManager::getInstance().GetGameConfigInfoModelFromGameid(gameId);
    auto* boxes = FacadeOf<CMessageBoxFacade>(Registry());
    auto tell = [&](MessageBoxType type, const wchar_t* textId) {
        if (boxes) boxes->CreateMessageBoxWindow(type, ClientGameText::Get(L"id_note"), ClientGameText::Get(textId), Hwnd());
    };
    // Both fields are needed: the name becomes the shortcut's file name and description, and the
    // path is the fallback for its icon.
    if (local.game_name.empty() || local.local_path.empty()) {
        LOG_DEBUG(CLogger::getOutPutMsg("Create shortcut failed, game config not exist, gameId={}, exePath={}"),
                  "CGamesManagerWindow", gameId, local.local_path);
        tell(MBT_ERROR, L"id_create_shortcut_failed");
        return;
    }
    // The game's own program supplies the icon unless the server has named one for shortcuts; an
    // empty name there does not replace it. The path is stored in the ANSI code page and must be
    // converted as such, unlike the name, which is UTF-8.
    std::wstring icon = CCharacterConversion::GetUnicodeFromeAnsi(local.local_path);
    if (auto* facade = FacadeOf<CGamesMainFacade>(Registry())) {
        if (std::optional<GameImageInfo> images = facade->FindGameImages(std::to_string(gameId)))
            if (!images->icon_shortcut.empty()) icon = images->icon_shortcut;
    }
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring folder = program;
    // Keeps the folder without its last separator: "C:\Games\Bin\a.exe" becomes "C:\Games\Bin".
    // The target is looked for beside the running program.
    if (const size_t slash = folder.find_last_of(L"\\/"); slash != std::wstring::npos) folder.resize(slash);
    const std::wstring target = folder + L"\\JOVClient.exe";
    const std::wstring name = Wide(local.game_name);
    // The shortcut starts the client and not the game: for game 123 the arguments read "-ToExeGame
    // 123".
    const std::wstring arguments = L"-ToExeGame " + std::to_wstring(gameId);
    CShellFolder shell;
    wchar_t desktop[MAX_PATH] = {};
    shell.GetDesktopPath(desktop);
    const bool made = shell.CreateFileShortcut(target.c_str(), desktop, (name + L".lnk").c_str(), nullptr, 0,
                                               name.c_str(), 1, icon.c_str(), arguments.c_str()) == 1;
    if (made) {
        LOG_DEBUG(CLogger::getOutPutMsg("Create shortcut success, gameId={}, exePath={}"), "CGamesManagerWindow", gameId,
                  local.local_path);
        tell(MBT_SUCCESS, L"id_create_shortcut_successfully");
    } else {
        LOG_DEBUG(CLogger::getOutPutMsg("Create shortcut failed, gameId={}, exePath={}"), "CGamesManagerWindow", gameId,
                  local.local_path);
        tell(MBT_ERROR, L"id_create_shortcut_failed");
    }
}

// ---- the list and the detail pane -------------------------------------------------------

std::shared_ptr<GameDetailParams> CClientGameView::FindExeGameDetail(const std::wstring& gameId) {
    auto* games = FacadeOf<CGamesMainFacade>(Registry());
    if (!games) return nullptr;
    // The result is a copy of the first match. It stays valid when the list is replaced during a
    // message box or a request, but it does not follow later changes, and writing to it does not
    // alter the list.
    for (const GameDetailParams& detail : games->GetGameDetailList()) {
        // The record named by the same number ("0123" is game 123).
        if (CGameCenterRequest::SameNumericId(detail.gameId, Utf8(gameId)))
            return std::make_shared<GameDetailParams>(detail);
    }
    return nullptr;
}

void CClientGameView::ListLocalGames(const std::vector<GameDetailParams>& records) {
    // Local games the records do not name are asked for, and the list is
    // rebuilt with them.
    std::wstring missing;
    for (const AllGameConfigInfoModel& local : Q7GameManager::getInstance().GetAllGameConfigArray()) {
        // An id below 1 marks an entry without a game, the same test the version checks use before
        // they trust a local record.
        if (local.game_id < 1) continue;
        const bool known = std::any_of(records.begin(), records.end(), [&](const GameDetailParams& r) {
            return CGameCenterRequest::SameNumericId(r.gameId, std::to_string(local.game_id));
        });
        if (known) continue;
        if (!missing.empty()) missing += L",";
        missing += std::to_wstring(local.game_id);
    }
    // The ids are joined as "12,57" and asked for in one request whose reply calls
    // ReloadLeftListUI, so the list is not built twice. The reload does not come back here, so a
    // game the server does not know cannot cause an endless round of requests.
    if (!missing.empty()) {
        LOG_INFO(CLogger::getOutPutMsg("RequestGetGameDetail=={}"), "CGamesManagerWindow", Utf8(missing));
        RequestGetGameDetail(missing, true);
        return;
    }
    ReloadLeftListUI();
}

// Works in three passes: rows of games no longer listed go, the remaining records get a kept or
// new row in their order, and the first row is selected and shown. Tabs and timers come last, when
// the list is complete.
void CClientGameView::ReloadLeftListUI() {
    auto* games = FacadeOf<CGamesMainFacade>(Registry());
    if (!games) return;
    const std::vector<GameDetailParams> details = games->GetGameDetailList();
    // Has to run before the rows are made, since each of them asks FindGameImages for its icon.
    games->InitGameImgByGameDetail(details, false, Hwnd());
    LOG_INFO(CLogger::getOutPutMsg("遍历游戏列表list==={}"), "CGamesManagerWindow", details.size());
    auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("game_list")));
    if (list) {
        // A second list replaces the first: no game is listed twice. A game
        // listed again keeps its item and the download under way for it;
        // downloads of games no longer listed are let go with their items.
        std::set<int> listed;
        for (const GameDetailParams& detail : details) listed.insert(ParseId(detail.gameId));
        // Backwards, because a removal moves the later rows down by one: after index 1 goes, the
        // former 2 is the new 1, and a forward loop would skip it.
        for (int i = list->GetCount() - 1; i >= 0; --i) {
            CControlUI* item = list->GetItemAt(i);
            if (item && !listed.count(static_cast<int>(item->GetTag()))) RemoveItemAndDownload(item);
        }
    }
    CControlUI* first = nullptr;
    // The next free index at the top. For records A, B, A the first A goes to 0 and B to 1; the
    // second A is found at 0, below 2, and is left there.
    int place = 0;
    for (const GameDetailParams& detail : details) {
        const int gameId = ParseId(detail.gameId);
        if (gameId < 0) continue;
        std::wstring icon;
        if (std::optional<GameImageInfo> images = games->FindGameImages(std::to_string(gameId))) icon = images->icon_s;
        CControlUI* item = FindGameItem(gameId);
        if (item) {
            ShowGameItemName(item, ClientGameText::Shown(detail.gameName), icon);
        } else {
            item = CreateGameItem(gameId, ClientGameText::Shown(detail.gameName), icon);
            if (!item) continue;
        }
        // In the order of the list (a record named twice keeps its first place).
        if (list && list->GetItemIndex(item) >= place) list->SetItemIndex(item, place++);
        const AllGameConfigInfoModel local = Q7GameManager::getInstance().GetGameConfigInfoModelFromGameid(gameId);
        // Set in both directions because the row may be an old one: a game updated since the last
        // list has to lose its mark.
        if (CControlUI* mark = m_pm.FindSubControlByName(item, _T("label_update_icon")))
            mark->SetVisible(local.game_id >= 1 && local.version_code < detail.versionCode);
        // The first game that really has a row; records with an unusable id or without a row have
        // been skipped above.
        if (!first) first = item;
    }
    if (first) {
        SelectGameItem(first);
        // The pane shows the first game at once, not only after a click.
        RefreshGameDetail(first);
    }
    if (auto* option = dynamic_cast<COptionUI*>(m_pm.FindControl(details.empty() ? _T("allgames_btn") : _T("mygame_btn"))))
        option->Selected(true, true);
    if (!details.empty()) ShowClientGameView();

    const std::wstring lastType = ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastGameType"), std::wstring());
    MainContext* context = MainContext::Get();
    // A game named at the start goes before the view of the kind last played. Both are opened by a
    // timer, after this call has ended. Setting a timer with the same id again restarts it, so two
    // lists in quick succession open the game once.
    if (context && context->GetToExeGameId()) {
        LOG_INFO(CLogger::getOutPutMsg("Open game, gameId={}"), "CGamesManagerWindow", *context->GetToExeGameId());
        ::SetTimer(Hwnd(), CGamesManagerWindow::kTimerOpenExeGame, 300, nullptr);
    } else if (lastType == L"Client" && !m_namedGameOpened) {
        LOG_INFO(CLogger::getOutPutMsg("上次玩端游，打开端游MyGame"), "CGamesManagerWindow");
        if (Q7GameManager::getInstance().CanShowClientGameTab())
            ::SetTimer(Hwnd(), CGamesManagerWindow::kTimerShowGameTab, 300, nullptr);
    }
}

void CClientGameView::WhenDetailsCome(const std::wstring& gameIds, std::function<void()> then) {
    std::weak_ptr<char> alive = m_window.m_alive;
    auto* request = new CGetGameDetailThread(Registry(), Hwnd(), gameIds);
    request->SetFinishCallback([this, alive, then = std::move(then)] {
        // The token is tested first because `this` and m_window may only be touched while the
        // window exists; `then` may therefore capture `this` freely. It is simply not called when
        // the window is gone. It is told nothing about the outcome, so callers look the record up
        // again and handle its absence.
        if (!alive.expired() && !m_window.m_windowDestroyed) then();
    });
    request->Start(true);
}

void CClientGameView::RequestGetGameDetail(const std::wstring& gameIds, bool reload) {
    WhenDetailsCome(gameIds, [this, reload] {
        if (reload) ReloadLeftListUI();
    });
}

// Shows a game that has no row, from the server's status alone: local state and progress are not
// consulted. jumpToExeGameDetail therefore tries to give a game of this machine a row first and
// comes here only when there is none.
void CClientGameView::FillPaneFromRecord(const GameDetailParams& record) {
    const int gameId = ParseId(record.gameId);
    if (auto* games = FacadeOf<CGamesMainFacade>(Registry())) games->InitGameImgByGameDetail({record}, true, Hwnd());
    if (CControlUI* uninstall = m_pm.FindControl(_T("unistall_game_btn"))) uninstall->SetVisible(false);
    if (CControlUI* button = m_pm.FindControl(_T("game_btn"))) {
        if (record.status == 1) {
            button->SetEnabled(true);
            button->SetText(ClientGameText::Get(L"id_pre_register").c_str());
        } else if (record.status == 4) {
            button->SetEnabled(false);
            button->SetText(ClientGameText::Get(L"id_pre_registered").c_str());
            SetDisabledColor(button, kPreRegisteredColor);
        } else {
            button->SetEnabled(true);
            button->SetText(ClientGameText::Get(L"id_install").c_str());
        }
        // With no row selected this tag is what a click on the button goes by. An id that could
        // not be parsed is stored as -1, and OnGameButtonClick ignores it.
        button->SetTag(static_cast<UINT_PTR>(gameId));
    }
    if (CControlUI* close = m_pm.FindControl(_T("close_current_game_btn"))) close->SetVisible(false);
    if (auto* name = dynamic_cast<CLabelUI*>(m_pm.FindControl(_T("detail_name_label")))) {
        name->SetText(ClientGameText::Shown(record.gameName).c_str());
        name->SetAutoCalcWidth(true);
        name->SetTag(static_cast<UINT_PTR>(gameId));
    }
    if (CControlUI* version = m_pm.FindControl(_T("detail_version_label"))) version->SetText(ClientGameText::Shown(record.version).c_str());
    ShowDownloadProgress(false);
}

void CClientGameView::ShowMissingGame(int gameId) {
    LOG_INFO(CLogger::getOutPutMsg("未找到游戏信息，可能已下架"), "CGamesManagerWindow");
    ShowGoneGame(gameId);
}

// The pane of a game without a record: the id stands in for the name, and the button is empty and
// disabled. The label is still tagged, so openDesktopMyGamePage can load the game's page.
void CClientGameView::ShowGoneGame(int gameId) {
    if (CControlUI* button = m_pm.FindControl(_T("game_btn"))) {
        button->SetEnabled(false);
        button->SetText(L"");
        SetDisabledColor(button, kPreRegisteredColor);
    }
    if (CControlUI* uninstall = m_pm.FindControl(_T("unistall_game_btn"))) uninstall->SetVisible(false);
    if (CControlUI* close = m_pm.FindControl(_T("close_current_game_btn"))) close->SetVisible(false);
    if (CControlUI* name = m_pm.FindControl(_T("detail_name_label"))) {
        name->SetText(std::to_wstring(gameId).c_str());
        name->SetTag(static_cast<UINT_PTR>(gameId));
    }
    if (CControlUI* version = m_pm.FindControl(_T("detail_version_label"))) version->SetText(L"");
    ShowDownloadProgress(false);
}

void CClientGameView::openDesktopMyGamePage(const std::wstring& gameId) {
    ShowClientGameView();
    const int browserId = 0;  // the selected web tab's browser comes with the tabs
    auto* games = FacadeOf<CGamesMainFacade>(Registry());
    if (games && games->GetGameDetailList().empty()) {
        // `gameId` matters only while the list is empty; with a list the selected row decides.
        // Without an id "-1" is asked for, and the first record of the reply fills the pane.
        const bool given = !gameId.empty();
        WhenDetailsCome(given ? gameId : std::wstring(L"-1"), [this, given, browserId] {
            auto* facade = FacadeOf<CGamesMainFacade>(Registry());
            if (!facade) return;
            const std::vector<GameDetailParams> list = facade->GetGameDetailList();
            if (list.empty()) {
                // One more attempt without the id. It runs with `given` false, so a second empty
                // reply ends in the log line and not in another call.
                if (given) openDesktopMyGamePage(std::wstring());
                else LOG_INFO(CLogger::getOutPutMsg("推荐游戏已下架，未在GameDetailList中找到"), "CGamesManagerWindow");
                return;
            }
            FillPaneFromRecord(list.front());
            const int id = ParseId(list.front().gameId);
            if (id >= 0) LoadGameDetailPage(id, browserId);
        });
    }
    // Does not wait for the request above: a selected row is shown at once.
    if (m_pCurrentGameItem) {
        LoadGameDetailPage(static_cast<int>(m_pCurrentGameItem->GetTag()), browserId);
        RefreshGameDetail(m_pCurrentGameItem);
    } else if (CControlUI* name = m_pm.FindControl(_T("detail_name_label"))) {
        // Tag 0 means that the label has not been given a game yet, so there is no page to load.
        if (name->GetTag() != 0) LoadGameDetailPage(static_cast<int>(name->GetTag()), browserId);
    }
}

void CClientGameView::jumpToExeGameDetail(int gameId, bool startAfter) {
    // Covers only what runs during this call; the function given to WhenDetailsCome runs later,
    // outside this block.
    try {
        LOG_INFO(CLogger::getOutPutMsg("端游AllGame点击跳转端游MyGame详情: {}"), "CGamesManagerWindow", gameId);
        if (auto* option = dynamic_cast<COptionUI*>(m_pm.FindControl(_T("mygame_btn")))) option->Selected(true, true);
        ShowClientGameView();
        if (!FacadeOf<CBrowserFacade>(Registry())) return;
        // Sends the same notification as a click by the user, so OnGameButtonClick decides by the
        // game's state what starts. A disabled button, as for a running or pre-registered game, is
        // left alone.
        auto clickButton = [this] {
            if (CControlUI* button = m_pm.FindControl(_T("game_btn"))) {
                if (button->IsEnabled()) m_pm.SendNotify(button, DUI_MSGTYPE_CLICK);
            }
        };
        bool found = false;
        if (m_pCurrentGameItem && static_cast<int>(m_pCurrentGameItem->GetTag()) == gameId) {
            if (startAfter) clickButton();
            found = true;
        } else if (CControlUI* item = FindGameItem(gameId)) {
            SelectGameItem(item);
            RefreshGameDetail(item);
            if (startAfter) clickButton();
            found = true;
        } else {
            // The former game's row is let go while the record is on its way, so its download
            // progress is no longer written into the pane.
            SelectGameItem(nullptr);
        }
        if (!found) {
            WhenDetailsCome(std::to_wstring(gameId), [this, gameId, startAfter, clickButton] {
                std::shared_ptr<GameDetailParams> record = FindExeGameDetail(std::to_wstring(gameId));
                if (!record) {
                    ShowMissingGame(gameId);
                    return;
                }
                if (auto* games = FacadeOf<CGamesMainFacade>(Registry()))
                    games->InitGameImgByGameDetail({*record}, true, Hwnd());
                // Looked up again, since a list that arrived during the request may have made the
                // row meanwhile.
                if (CControlUI* item = FindGameItem(gameId)) {
                    SelectGameItem(item);
                    RefreshGameDetail(item);
                    return;
                }
                // A game of this machine (installed, or a download left off)
                // gets its item, so the pane shows its true state: never
                // "install" for an installed game.
                if (Q7GameManager::getInstance().GetGameState(gameId) != Q7_GAME_STATE_NONE) {
                    if (CControlUI* item = AddGameItemOnTop(*record)) {
                        SelectGameItem(item);
                        RefreshGameDetail(item);
                        if (startAfter) clickButton();
                        return;
                    }
                }
                FillPaneFromRecord(*record);
                if (startAfter) clickButton();
            });
        }
        // The page needs only the id, so it is loaded right away, whether or not the record has
        // come.
        LoadGameDetailPage(gameId, CGamesManagerWindow::kMainBrowserId);
    } catch (const std::exception& e) {
        LOG_ERROR(CLogger::getOutPutMsg("Jump to exe game detail exception {}"), "CGamesManagerWindow", e.what());
    }
}

void CClientGameView::checkExeGameExist(const std::wstring& gameId,
                                        std::function<void(std::shared_ptr<GameDetailParams>)> done) {
    // A known record calls `done` at once, before this method returns; otherwise it is called
    // after the reply, with null when the game is still unknown. Callers must cope with both
    // orders, and with no call at all if the window is closed first.
    if (std::shared_ptr<GameDetailParams> record = FindExeGameDetail(gameId)) {
        if (done) done(record);
        return;
    }
    WhenDetailsCome(gameId, [this, gameId, done] {
        if (done) done(FindExeGameDetail(gameId));
    });
}

void CClientGameView::openExeGame(int gameId) {
    if (!Q7GameManager::getInstance().CanShowClientGameTab() || gameId < 1) return;
    checkExeGameExist(std::to_wstring(gameId), [this, gameId](std::shared_ptr<GameDetailParams> record) {
        if (!record) return;
        Q7GameManager& games = Q7GameManager::getInstance();
        // For a game that is not installed the simulated click would begin a download, and it
        // would find nothing to start for a running one; such games are only shown. Status 2 is
        // what OnGameButtonClick also demands before it starts an installed game.
        const bool start = games.GetGameState(gameId) == Q7_GAME_STATE_INSTALLED && !games.IsGameRunning(gameId) &&
                           record->status == 2;
        jumpToExeGameDetail(gameId, start);
    });
}

// 0 stands for the game named at the start, kept in the MainContext. If none is pending the id
// stays 0, and openExeGame refuses it.
void CClientGameView::OnOpenExeGame(LPARAM gameId) {
    if (!Q7GameManager::getInstance().CanShowClientGameTab()) return;
    m_window.RestoreWindow();
    int32_t id = static_cast<int32_t>(gameId);
    if (id == 0) {
        if (MainContext* context = MainContext::Get()) {
            if (std::shared_ptr<int32_t> pending = context->GetToExeGameId()) {
                id = *pending;
                // Opened once: a later game list does not open it again,
                // nor the last played kind's view over it.
                context->SetToExeGameId(nullptr);
                m_namedGameOpened = true;
            }
        }
    }
    LOG_INFO(CLogger::getOutPutMsg("open client game {}"), "CGamesManagerWindow", id);
    openExeGame(id);
}

void CClientGameView::AlignGameBackground() {
    CControlUI* back = m_pm.FindControl(_T("game_bkimg_label"));
    if (!back || !Hwnd()) return;
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    RECT pos = back->GetPos();
    if (width < kWideClientWidth || height < kWideClientHeight) return;
    // An all-zero rectangle means that the layout has not placed the picture yet, so there is no
    // position to shift.
    if (pos.left == 0 && pos.right == 0 && pos.top == 0 && pos.bottom == 0) return;
    // Moves the left edge to the client width less 1437, so a picture of that width ends at the
    // right border: width 1600 and left 0 give a shift of 163, width 1300 gives -137 and the left
    // part is cut off. A second call finds left at 163 and shifts by 0, so repeated calls do no
    // harm.
    const int shift = width - pos.left - kBackgroundWidth;
    pos.left += shift;
    pos.right += shift;
    back->SetPos(pos);
    back->Invalidate();
}

// ---- clicks ------------------------------------------------------------------------------

bool CClientGameView::NotifyClientGameClick(TNotifyUI& msg) {
    // True means that the click belonged to this view, even if there was nothing to do; false
    // leaves it to the caller.
    if (!msg.pSender) return false;
    const CDuiString name = msg.pSender->GetName();
    if (name == _T("game_btn")) {
        OnGameButtonClick();
        return true;
    }
    if (name == _T("close_current_game_btn")) {
        OnCloseGameClick();
        return true;
    }
    if (name == _T("unistall_game_btn")) {
        // Opens the item menu instead of uninstalling directly, so the removal still passes the
        // question in UninstallClientGame.
        if (m_pCurrentGameItem) ShowClientGameMenu(static_cast<int>(m_pCurrentGameItem->GetTag()));
        return true;
    }
    if (name == _T("mygame_btn")) {
        openDesktopMyGamePage(std::wstring());
        return true;
    }
    return false;
}

}  // namespace Browser
