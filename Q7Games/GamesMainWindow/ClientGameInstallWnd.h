// Where a client game is installed: a modal panel over the main window with
// the game's name and picture, the proposed folder (from "LastInstallPath";
// before the first install, the user's games folder "JOVGames" in the
// user's data folder), a folder chooser, the free space of the folder's
// volume and "Install".
// The result is 6 after "Install" (with room on the volume), 8 otherwise.
//
// ClientDetailWnd is a test window with one button that closes it.
#pragma once

#include "UIlib.h"

#include <cstdint>
#include <string>

class ClientGameInstallWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"ClientGameInstallWnd";
    static constexpr const wchar_t* kSkinFile = L"SkinXml/GamesMainWindow/ClientGameInstallWnd.xml";
    // The folder of the user's games, below the user's data folder.
    static constexpr const wchar_t* kGamesFolderName = L"JOVGames";
    static constexpr int kResultInstall = 6;
    static constexpr int kResultClosed = 8;
    static constexpr int kMinWidth = 534;
    static constexpr int kMinHeight = 420;
    // What a folder's volume must have free before a download starts.
    static constexpr uint64_t kDefaultRequiredBytes = 200ull * 1024 * 1024;

    ClientGameInstallWnd(std::wstring gameName, std::wstring titlePicture, bool cover);

    // The folder shown for a chosen or remembered one, which is the folder
    // the game's own folder is made in ("<shown><game name>"): with a
    // trailing separator, a folder whose last part is "Q7Games" as it is,
    // "JOVGames" (the suite's folder) turned into "Q7Games" beside it, any
    // other folder with "Q7Games" appended. Empty for an empty folder or
    // one longer than 260 characters.
    static std::wstring ApplyFolderRule(const std::wstring& folder);
    // The install root handed to the game store (which adds "Q7Games" and
    // the game's name) for the text the window shows: the shown folder
    // without its last part; empty for a text the rule cannot give.
    static std::wstring InstallFolderOf(const std::wstring& shown);
    // The free bytes of the volume of `folder`, asked of its nearest existing
    // parent; false when none can be read.
    static bool FreeBytesOf(const std::wstring& folder, uint64_t& bytes);
    // The folder proposed when no install was made yet: "JOVGames" in the
    // user's data folder (the known folder of local application data);
    // empty when the user has none.
    static std::wstring DefaultFolder();

    void SetRequiredBytes(uint64_t bytes) { m_requiredBytes = bytes; }
    int GetResult() const { return m_result; }
    // The install folder (InstallFolderOf the shown text).
    std::wstring GetInstallFolder();

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return kSkinFile; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    // "select_dir_btn": the system folder browser; a chosen folder is shown
    // by the install-folder rule with its free space.
    void ChooseFolder();
    // False, nothing shown, when the rule gives no folder.
    bool ShowFolder(const std::wstring& folder);
    void ShowFreeSpace();
    bool HasRoom();

    std::wstring m_gameName;
    std::wstring m_titlePicture;
    bool m_cover = false;
    int m_result = kResultClosed;
    uint64_t m_requiredBytes = kDefaultRequiredBytes;
};

class ClientDetailWnd : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"ClientDetailWnd";
    LPCTSTR GetWindowClassName() const override { return kClassName; }
    DuiLib::CDuiString GetSkinFile() override { return L"SkinXml\\test\\ClientDetailWnd.xml"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::CControlUI* m_install = nullptr;
};
