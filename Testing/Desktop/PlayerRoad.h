// The player's road through the real client, played from outside as a
// person plays it: everything is found on the X screen (windows by title,
// controls by their skin's colours at their skin's places, the pages'
// buttons by the pages' colours) and done with the X server's pointer and
// keys. Each step waits for what it caused to show on the screen; a step
// that does not see it says what it missed in Error().
//
// The demo (JovDemo), the end-to-end test and the install benchmark play it.
#pragma once

#include "Rgba.h"
#include "ScreenRect.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jov::testing {

class PlayerRoad {
public:
    // `clientRunning` tells whether a client of the program folder still
    // runs (the exit starts one again), so a step does not wait out its
    // time for a client that ended.
    PlayerRoad(XScreen& screen, XTestInput& input, std::function<bool()> clientRunning);

    // The login window, shown and painted.
    bool SeeLoginWindow(std::chrono::milliseconds timeout = std::chrono::seconds(90));
    // Its "Sign Up": the register window; its button pressed with nothing
    // typed shows every message (the consent's among them), which the
    // witness sees; then its "LOGIN" link goes back to the login window.
    bool ShowRegisterChecksAndGoBack();
    // Its "Sign Up": the register window filled in for `account` with the
    // consent ticked, its button, the "Registration complete" box (seen by
    // the witness) and its OK; the login window logs the new account in and
    // the main window shows.
    bool SignUp(const std::string& account, const std::string& password);
    // Types the account and the password into it and clicks its button; the
    // main window shows.
    bool LogIn(const std::string& account, const std::string& password);
    // The main window that a kept login opens by itself, painted.
    bool SeeMainWindow(std::chrono::milliseconds timeout = std::chrono::seconds(90));
    // The client page in the main window: its game buttons drawn (at least
    // `buttons` of them: fewer fit beside the client-game view), and its
    // script told the client it loaded (the page's status line turns green).
    bool SeeClientPageListingGames(size_t buttons = 3);
    // The client page's first game ("Install" of a client game): the
    // client-game view with the game's action button.
    bool OpenClientGame();
    // The action button opens the install window; its button (the folder it
    // proposes is kept) starts the download. `progress` gets each percent
    // the view's progress bar shows, until the bar goes (unpacked).
    bool Install(const std::function<void(int percent)>& progress);
    // Install's first half: the action button opens the install window;
    // its button, not clicked (the install benchmark times its own click).
    std::optional<ScreenRect> OpenInstallWindow();
    // The action button of a download a closed client left off ("Continue")
    // goes on with it: no install window, the bar runs to its end and the
    // start button shows. `progress` as for Install.
    bool ContinueDownload(const std::function<void(int percent)>& progress);
    // The detail pane's uninstall button, as its skin draws it beside the
    // action button (while no game runs), within `timeout`.
    bool SeeUninstallButton(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The uninstall button, its menu's "Uninstall" and the question's OK:
    // the button goes with the game, and the view offers the install again.
    bool UninstallGame();
    // The action button starts the game: its window shows, and its "init"
    // lamp turns green once the client answered the game's "init".
    bool StartGame();
    // The game's "User info" button: the client answers "user_info".
    bool AskUserInfo();
    // The game's "Pay" button: the client opens its payment window on the
    // purchase page; then it is closed by its close button.
    bool PayAndClosePayment();
    // The view's "close game" button ends the game: its window goes.
    bool CloseGame();
    // The main menu's settings item: the settings window, seen by the
    // witness, then closed by its close button.
    bool SeeSettingsAndCloseThem();
    // The main menu's about item: the about box, seen by the witness, then
    // closed by its close button.
    bool SeeAboutBoxAndCloseIt();
    // The client page's web game ("Play"): its game window runs the canvas
    // game (the square passes a point of the field); then closed.
    bool PlayWebGameAndCloseIt();
    // The site's navigation bar on the client page: its "Store" shows the
    // store (seen by the witness), then Alt+Left typed into the page goes
    // back to the client page.
    bool OpenStoreAndGoBack();
    // The title bar's account menu, its "Exit": the main window goes, the
    // client logs out and starts again at its login window.
    bool LogOutFromTheMenu();
    // LogOutFromTheMenu, then the login window's close button ends the
    // client.
    bool ExitFromTheMenu(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Called with a few words at the moments worth a picture that a step
    // ends without (the download under way, the payment page, the web game
    // running, the menu open), before the step moves on.
    void SetWitness(std::function<void(const std::string& moment)> witness) { m_witness = std::move(witness); }

    // The client-game view's action button (install, pause, start...) as it
    // shows now.
    std::optional<ScreenRect> ActionButton();

    const std::string& Error() const { return m_error; }
    // The main window as last seen (empty before the login).
    const ScreenRect& MainWindow() const { return m_main; }

    // Colours the road looks for.
    static const Rgba kTitleBar, kSectionMark, kPageButton, kPageSent, kGameButton, kGameField, kGameSquare, kActionButton,
        kLampDone;

private:
    using WindowList = std::vector<std::pair<std::string, ScreenRect>>;
    // A window that `before` did not have (windows of the client may share a
    // title: the page windows take the main window's).
    std::optional<std::pair<std::string, ScreenRect>> WaitForNewWindow(const WindowList& before,
                                                                       std::chrono::milliseconds timeout);
    // Until every window that `before` did not have is gone.
    bool WaitForNewWindowsGone(const WindowList& before, std::chrono::milliseconds timeout);
    std::optional<ScreenRect> WaitForWindow(const std::string& title, std::chrono::milliseconds timeout);
    bool WaitForWindowGone(const std::string& title, std::chrono::milliseconds timeout);
    bool Wait(const std::function<bool()>& seen, std::chrono::milliseconds timeout);
    std::vector<ScreenRect> Regions(const ScreenRect& area, Rgba colour, int minWidth = 20, int minHeight = 10);
    bool PixelIs(int x, int y, Rgba colour, int tolerance = 6);
    bool ClickAt(int x, int y);
    bool ClickOn(const ScreenRect& r) { return ClickAt(r.CentreX(), r.CentreY()); }
    // Opens the main menu and clicks its item at `itemY` below the menu's
    // top; the window that item opens, once its title bar is painted, is
    // shown to the witness as `moment` and closed by its close button.
    bool OpenFromMainMenu(int itemY, const std::string& what, const std::string& moment);
    bool Fail(const std::string& what);
    // The view's progress bar under `action` until it goes (the package
    // unpacked), then the start button.
    bool FollowDownload(const ScreenRect& action, const std::function<void(int)>& progress);
    // The register window's orange button, wherever the messages above it
    // have pushed it.
    std::optional<ScreenRect> RegisterButton(const ScreenRect& reg);
    // The register window once it shows and is painted.
    std::optional<ScreenRect> OpenRegisterWindow();
    // The left edge of the section mark of the site's navigation bar on the
    // main window's page, when shown.
    std::optional<int> SectionMark();
    // Where the uninstall button stands beside the action button.
    ScreenRect UninstallButton() const;

    XScreen& m_screen;
    XTestInput& m_input;
    std::function<bool()> m_clientRunning;
    std::function<void(const std::string&)> m_witness = [](const std::string&) {};
    ScreenRect m_login, m_main, m_game, m_action;
    std::string m_error;
};

}  // namespace jov::testing
