// What a page does, as the client's handlers see it.
#include <unistd.h>

#include <filesystem>

#include "EngineTestSupport.h"

using namespace engine_test;

// Drives one loaded page through popups, keys, dialogs, scripts and downloads, and checks what
// reaches the client's handlers. The client notes an event line for what it hears, and Only()
// picks lines by how they begin while keeping their order, so one comparison covers both which
// calls came and in what sequence. Fields such as cancelPopups, consumeKey and downloadFolder set
// how the handlers answer, and the tests change them between steps. New browsers and downloads
// come about later, so those steps wait for an event, a browser or a file first.
class PageActions : public LoadedPageTest {};

TEST_F(PageActions, PopupsAndNewTabsGoThroughTheClient) {
    const std::string target = server.Url("/plain");
    page->OpenPopup(target);
    page->OpenLinkInNewTab(target);
    // A cancelled request is still heard: both leave an event, in the order they were made.
    EXPECT_EQ((std::vector<std::string>{"BeforePopup " + target, "OpenFromTab " + target}),
              client->Only({"BeforePopup", "OpenFromTab"}));
    EXPECT_EQ(1u, CefTestPage::Browsers().size());   // both cancelled

    client->cancelPopups = false;
    page->OpenPopup(target, "win");
    // The page's own browser is browsers[0], so the popup is browsers[1]; the assertion ends the
    // test before that index is read if none came.
    ASSERT_TRUE(WaitFor([&] { return client->browsers.size() == 2; }));
    CefRefPtr<CefBrowser> popup = client->browsers[1];
    EXPECT_TRUE(popup->IsPopup());
    EXPECT_TRUE(CefTestPage::Of(popup)->WaitForLoadEnd(1));
    EXPECT_EQ(target, CefTestPage::Of(popup)->Url());
    EXPECT_EQ(browser->GetHost()->GetWindowHandle(), popup->GetHost()->GetOpenerWindowHandle());
    // A new-tab link that the client lets go on becomes a popup as well.
    page->OpenLinkInNewTab(target);
    ASSERT_TRUE(WaitFor([&] { return client->browsers.size() == 3; }));
}

TEST_F(PageActions, TitleFullscreenKeysMenuDragAndScripts) {
    page->SetTitle("Changed");
    EXPECT_TRUE(client->Has("Title Changed"));
    EXPECT_EQ("Changed", page->Title());

    page->RequestFullscreen(true);
    page->RequestFullscreen(true);   // no change, no second event
    EXPECT_TRUE(browser->GetHost()->IsFullscreen());
    browser->GetHost()->ExitFullscreen(true);
    // Exactly two events: the repeated request added none, and leaving through the host is
    // reported just as a change asked for by the page.
    EXPECT_EQ((std::vector<std::string>{"Fullscreen 1", "Fullscreen 0"}), client->Only({"Fullscreen"}));

    CefKeyEvent key;
    key.windows_key_code = VK_ESCAPE;
    // PressKey gives false when the client took the key, so Escape stops at the handler while 'A'
    // goes on to the page.
    client->consumeKey = VK_ESCAPE;
    EXPECT_FALSE(page->PressKey(key));
    key.windows_key_code = 'A';
    EXPECT_TRUE(page->PressKey(key));

    EXPECT_FALSE(page->OpenContextMenu(5, 5).empty());
    client->clearMenu = true;
    EXPECT_TRUE(page->OpenContextMenu(5, 5, server.Url("/plain")).empty());

    EXPECT_FALSE(page->DragLink("https://a.example/x", DRAG_OPERATION_LINK));   // the client cancels links
    EXPECT_TRUE(page->DragLink("https://a.example/x", DRAG_OPERATION_COPY));

    browser->GetMainFrame()->ExecuteJavaScript("alert('done');", browser->GetMainFrame()->GetURL(), 0);
    // Scripts are recorded by frame: no name stands for the main frame, and an unknown frame gives
    // an empty list, not a failure.
    EXPECT_EQ(std::vector<std::string>{"alert('done');"}, page->ExecutedScripts());
    EXPECT_TRUE(page->ExecutedScripts("nosuchframe").empty());
}

TEST_F(PageActions, DialogsFocusZoomAndMute) {
    page->ShowDialog(JSDIALOGTYPE_PROMPT, "Name?", "anon");
    ASSERT_EQ(1u, page->Dialogs().size());
    EXPECT_TRUE(page->Dialogs()[0].answered);   // the engine's own dialog answers at once
    // Nobody types here, so the prompt's default text comes back as the input.
    EXPECT_EQ("anon", page->Dialogs()[0].userInput);

    client->refuseFocus = true;
    browser->GetHost()->SetFocus(true);
    EXPECT_FALSE(page->HasFocus());
    client->refuseFocus = false;
    browser->GetHost()->SetFocus(true);
    EXPECT_TRUE(page->HasFocus());

    browser->GetHost()->SetAudioMuted(true);
    EXPECT_TRUE(browser->GetHost()->IsAudioMuted());
    browser->GetHost()->SetZoomLevel(1.5);
    EXPECT_DOUBLE_EQ(1.5, browser->GetHost()->GetZoomLevel());
}

TEST_F(PageActions, DownloadsGoWhereTheClientSays) {
    client->downloadFolder = root_;
    page->StartDownload(server.Url("/file.bin"));
    ASSERT_TRUE(WaitFor([&] { return client->Count("DownloadComplete") == 1; }));
    // The list also asks for cancelled and interrupted ends, though none is expected, so a
    // download that reported two ends would fail here. The saved name is report.bin although the
    // address says file.bin.
    EXPECT_EQ((std::vector<std::string>{"BeforeDownload report.bin", "DownloadComplete " + root_ + "/report.bin"}),
              client->Only({"BeforeDownload", "DownloadComplete", "DownloadCanceled", "DownloadInterrupted"}));
    EXPECT_EQ(std::string(200000, 'z'), jov::testing::Read(root_ + "/report.bin"));
    EXPECT_FALSE(jov::testing::Exists(root_ + "/report.bin.part"));

    // A client that gives no path cancels; a folder that does not exist interrupts.
    client->downloadFolder.clear();
    browser->GetHost()->StartDownload(server.Url("/file.bin"));
    ASSERT_TRUE(WaitFor([&] { return client->Has("DownloadCanceled"); }));
    client->downloadFolder = root_ + "/missing";
    // A data: address needs nothing from the server, so the missing folder is what stops this one.
    browser->GetHost()->StartDownload("data:text/plain,hello");
    ASSERT_TRUE(WaitFor([&] { return client->Has("DownloadInterrupted"); }));
}

// The handler here names its path as it is ("report.bin" in its folder):
// when anything is there already, or at "<path>.part", the download is
// interrupted and what was there stays as it was.
TEST_F(PageActions, ADownloadNeverWritesOverWhatIsAtItsPath) {
    // The words of a case choose its setup: a leading "part" puts the obstacle at the .part path,
    // "link" makes it a symlink, and "nowhere" leaves that link without a target.
    const char* takenBy[] = {"file", "link", "part file", "part link", "part link to nowhere"};
    client->downloadFolder = root_ + "/downloads";
    // Lies outside the download folder, so clearing the folder leaves it alone; a download that
    // wrote through a link would change it.
    const std::string canary = root_ + "/canary.txt";
    for (const std::string taken : takenBy) {
        SCOPED_TRACE(taken);
        std::filesystem::remove_all(client->downloadFolder);
        std::filesystem::create_directories(client->downloadFolder);
        jov::testing::Write(canary, "keep me");
        // rfind with position 0 matches only at the start: "part file" gives report.bin.part,
        // "link" gives report.bin.
        const std::string at = client->downloadFolder + "/report.bin" + (taken.rfind("part", 0) == 0 ? ".part" : "");
        const bool link = taken.find("link") != std::string::npos;
        // The dangling link is a case of its own because an existence check that follows links
        // reports nothing there, while opening the path for writing could create the target.
        if (link) ASSERT_EQ(0, ::symlink(taken.find("nowhere") != std::string::npos ? "/nowhere/x" : canary.c_str(),
                                         at.c_str()));
        else jov::testing::Write(at, "keep me");

        // Ends noted in an earlier case would satisfy the wait below at once and lengthen the
        // compared list.
        client->events.clear();
        page->StartDownload(server.Url("/file.bin"));
        // Waits for an end of whatever kind, so a download that wrongly completed fails in the
        // comparison and not by running out of time.
        ASSERT_TRUE(WaitFor([&] { return client->Count("Download") > 0; }));
        EXPECT_EQ((std::vector<std::string>{"BeforeDownload report.bin", "DownloadInterrupted"}),
                  client->Only({"BeforeDownload", "Download"}));
        EXPECT_EQ("keep me", jov::testing::Read(canary));
        EXPECT_EQ(link, std::filesystem::is_symlink(at));
        if (!link) EXPECT_EQ("keep me", jov::testing::Read(at));
        // The obstacle is the folder's one entry: the download left neither a part file nor a
        // finished file beside it.
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(client->downloadFolder), {}));
    }
}

// The client may hold something for a download it took (a reserved name):
// it hears the end however the download ends, also when the browser closes
// under it and when the engine stops, once the download's file is gone.
TEST_F(PageActions, TheEndOfATakenDownloadIsHeardHoweverItEnds) {
    client->downloadFolder = root_;
    const std::string part = root_ + "/stalled.bin.part";
    page->StartDownload(server.Url("/stalled.bin"));
    // The part file shows that the client's path was taken and the download is under way, so the
    // close below catches it midway.
    ASSERT_TRUE(WaitFor([&] { return jov::testing::Exists(part); }));
    browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(WaitFor([&] { return client->Has("DownloadCanceled"); }));
    EXPECT_FALSE(jov::testing::Exists(part));
    // The test's own reference keeps the browser object usable after the close, so its identifier
    // can still be read.
    const std::string closed = "BeforeClose " + std::to_string(browser->GetIdentifier());
    EXPECT_EQ((std::vector<std::string>{"BeforeDownload stalled.bin", closed, "DownloadCanceled"}),
              client->Only({"BeforeDownload", "BeforeClose", "Download"}));

    // The first browser is closed by now, so stopping the engine needs a new browser, with a
    // client whose events start empty.
    CefRefPtr<RecordingClient> other = new RecordingClient();
    other->downloadFolder = root_ + "/second";
    std::filesystem::create_directories(other->downloadFolder);
    CefRefPtr<CefBrowser> second = Open(other, server.Url("/hello"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(CefTestPage::Of(second)->WaitForLoadEnd(1));
    CefTestPage::Of(second)->StartDownload(server.Url("/stalled.bin"));
    ASSERT_TRUE(WaitFor([&] { return jov::testing::Exists(other->downloadFolder + "/stalled.bin.part"); }));
    // No loop runs after this to wait in: the cancelled event and the removal of the part file
    // must both be done when the call returns.
    CefShutdown();
    EXPECT_TRUE(other->Has("DownloadCanceled"));
    EXPECT_FALSE(jov::testing::Exists(other->downloadFolder + "/stalled.bin.part"));
}
