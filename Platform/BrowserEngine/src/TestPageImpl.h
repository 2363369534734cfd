// The page side of one browser, for tests (see CefTestPage.h).
#pragma once

#include "Browser.h"

namespace cefimpl {

// Stands between the engine and a test for one browser: the engine records loads, document, title,
// scripts, answers and downloads through the first group of methods, and the test reads them back
// or acts as the user through the CefTestPage overrides. Both sides meet in the private fields,
// which sit next to one mutex. The list getters return by value, so a test works on its own copy
// while the engine goes on recording. The Wait methods take their limit in milliseconds.
class TestPageImpl : public CefTestPage {
public:
    explicit TestPageImpl(CefRefPtr<BrowserImpl> browser);

    // Engine side (thread-safe).
    void OnBrowserClosed();
    void RecordLoad(const CefTestLoadResult& result);
    void SetDocument(const std::string& url, const std::string& content);
    void SetTitleText(const std::string& title);
    void RecordScript(const std::string& frameName, const std::string& code);
    void RecordAnswer(const CefTestQueryAnswer& answer);
    void RecordDownload(const CefTestDownload& download);
    std::string BeforeUnloadMessage();
    bool DoPressKey(const CefKeyEvent& event);   // UI thread

    // CefTestPage
    CefRefPtr<CefBrowser> GetBrowser() override;
    std::vector<CefTestLoadResult> Loads() override;
    bool WaitForLoads(size_t count, int timeoutMs) override;
    bool WaitForLoadEnd(int okCount, int timeoutMs) override;
    bool IsLoading() override;
    std::string Url() override;
    std::string Title() override;
    std::string Content() override;
    std::vector<std::string> ExecutedScripts(const std::string& frameName) override;
    int Query(const std::string& requestUtf8, bool persistent, const std::string& frameName) override;
    bool CancelQuery(int queryId, const std::string& frameName) override;
    std::vector<CefTestQueryAnswer> Answers() override;
    bool WaitForAnswers(size_t count, int timeoutMs) override;
    void ClickLink(const std::string& url) override;
    void OpenPopup(const std::string& url, const std::string& targetName) override;
    void OpenLinkInNewTab(const std::string& url) override;
    void SetTitle(const std::string& title) override;
    void RequestFullscreen(bool fullscreen) override;
    void StartDownload(const std::string& url) override;
    bool PressKey(const CefKeyEvent& event) override;
    std::vector<std::string> OpenContextMenu(int x, int y, const std::string& linkUrl) override;
    bool DragLink(const std::string& url, DragOperationsMask allowed) override;
    void ShowDialog(JSDialogType type, const std::string& message, const std::string& defaultPrompt) override;
    std::vector<CefTestDialog> Dialogs() override;
    std::vector<CefTestDownload> Downloads() override;
    void SetBeforeUnloadMessage(const std::string& message) override;
    void AddFrame(const std::string& name, const std::string& url) override;
    void TerminateRenderer() override;
    bool HasFocus() override;

private:
    // Returns a counted reference by value, so the browser object stays alive for as long as the
    // caller holds the result.
    CefRefPtr<BrowserImpl> Browser();
    // Runs on the UI thread with the browser when it is open; false otherwise.
    bool OnUi(const std::function<void(const CefRefPtr<BrowserImpl>&)>& action);

    std::mutex m_mutex;
    // A counted reference: while it is set the browser object cannot be destroyed, so it has to be
    // let go before the browser can go away.
    CefRefPtr<BrowserImpl> m_browser;
    // A plain number, readable without a live browser object.
    int m_browserId;
    std::vector<CefTestLoadResult> m_loads;
    std::string m_url, m_title, m_content;
    // One list per string key. operator[] on a map adds an empty list for an unknown key, so a
    // pure look-up needs find.
    std::map<std::string, std::vector<std::string>> m_scripts;
    std::vector<CefTestQueryAnswer> m_answers;
    std::vector<CefTestDialog> m_dialogs;
    std::vector<CefTestDownload> m_downloads;
    std::string m_beforeUnload;
};

}  // namespace cefimpl
