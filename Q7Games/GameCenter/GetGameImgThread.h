// The game picture worker: for each game of a detail list it keeps a local
// copy of the game's five pictures under "Games/<id>/" of the program folder
// ("<name>_<md5 of the address>.png"), downloads a picture again only when
// its address changes (the previous file of that picture is then deleted),
// records each game's local paths in the image map of the games facade's
// store (an entry already there is kept) and posts 1172 to the main window.
//
// It runs on its own thread; nobody waits for it. Its time-out (20 s)
// cancels the transfer in progress: a cut-off run adds no half-filled entry
// and leaves no partial file, since every picture is written to a temporary
// file and renamed only after a complete 200 reply of a picture (an error
// page is never stored). A game id becomes part of a path only when it is
// plain digits.
#pragma once

#include "GameCenter/CGameCenterRequest.h"
#include "GameCenter/GameCentreTypes.h"

#include <memory>
#include <string>
#include <vector>

class GameCentreStore;

class GetGameImgThread : public CGameCenterRequest {
public:
    static constexpr DWORD kTimeoutMs = 20000;
    // No picture is read beyond this.
    static constexpr size_t kMaxPictureBytes = 8 * 1024 * 1024;

    // `notifyWindow` gets 1172: lParam the game's id with `notifyOne` and a
    // list of one game, 0 without `notifyOne`; nothing for a notify-one
    // list of another length.
    GetGameImgThread(CFacadeBase* registry, std::vector<GameDetailParams> details,
                     std::shared_ptr<GameCentreStore> store, bool notifyOne, HWND notifyWindow);
    ~GetGameImgThread() override;

    // The program folder's "Games/".
    static std::wstring ImagesFolder();
    // "<folder><id>/<name>_<md5 of url>.png"; empty when the id is not plain
    // digits or the address or name is empty.
    static std::wstring PicturePath(const std::wstring& folder, const std::string& gameId, const std::string& name,
                                    const std::string& url);

    // Downloads `url` into `path` (through a temporary file beside it);
    // true when the complete picture is there.
    bool DownloadGameImg(const std::string& url, const std::wstring& path);

private:
    void Request() override;
    // The local path of one picture (see above); empty when there is none.
    std::wstring LocalPicture(const std::string& gameId, const std::string& url, const std::string& name);

    std::wstring m_folder;
    std::vector<GameDetailParams> m_details;
    std::shared_ptr<GameCentreStore> m_store;
    bool m_notifyOne;
};
