/*
 * Holds the state the browser parts share in one current context, reached through Get(). The
 * constructor takes the start address from the command line and the first-open flag from the
 * configuration file, and the two Populate methods turn further switches into engine and browser
 * settings. The window manager is not created here, but the destructor deletes it.
 */
#include "MainContext.h"

#include "BrowserWindowManager.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "CVYLConfig.h"
#include "ShlObj.h"

#include <cctype>
#include <climits>

namespace Browser {

namespace {

MainContext* g_mainContext = nullptr;

// The C library's atoi rule (blanks, a sign, leading digits; 0 without any),
// except that a value beyond the int range gives 0 instead of undefined
// behaviour.
int LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so a long text cannot overflow the sum. The bound is one above
        // INT_MAX to let "-2147483648" through; "2147483648" also passes here but gives 0 at the
        // last range check.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

}  // namespace

MainContext::MainContext(CefRefPtr<CefCommandLine> commandLine, CFacadeBase* registry, bool closeQuits)
    : registry(registry), commandLine_(commandLine), closeQuits_(closeQuits) {
    if (g_mainContext)
        LOG_WARN(CLogger::getOutPutMsg("a second browser context replaces the first"), "MainContext");
    g_mainContext = this;

    if (commandLine_ && commandLine_->HasSwitch("url"))
        startUrl_ = commandLine_->GetSwitchValue("url").ToWString();

    // The first-open flag holds in exactly one run: it is written back as
    // "false" at once.
    CVYLConfig config;
    config.LoadConfig();
    firstOpen = config.FirstOpen;
    // firstOpen keeps the value read before the write, so this run still sees true. A failed save
    // is only logged.
    if (firstOpen && !config.SaveConfig(L"FirstOpen", L"false"))
        LOG_WARN(CLogger::getOutPutMsg("cannot clear FirstOpen in {}"), "MainContext", CVYLConfig::kFileName);
}

MainContext::~MainContext() {
    // A context that has been replaced must not clear the pointer to its successor.
    if (g_mainContext == this)
        g_mainContext = nullptr;
    toExeGameId_.reset();
    // The context owns the manager. If this was the current context, Get() already returns null
    // while the manager is destroyed.
    delete rootWindowManager;
    rootWindowManager = nullptr;
    commandLine_ = nullptr;
}

MainContext* MainContext::Get() {
    return g_mainContext;
}

uint32_t MainContext::GetBackgroundColor() {
    return backgroundColor_;
}

void MainContext::PopulateSettings(CefSettings* settings) {
    if (!settings)
        return;
    const bool hasCommandLine = static_cast<bool>(commandLine_);
    // Written in both cases, whereas windowless rendering below is only switched on and otherwise
    // keeps the caller's value.
    settings->multi_threaded_message_loop =
        hasCommandLine && commandLine_->HasSwitch("multi-threaded-message-loop") ? 1 : 0;
    settings->cache_path = hasCommandLine ? commandLine_->GetSwitchValue("cache-path") : CefString();
    if (hasCommandLine && commandLine_->HasSwitch("off-screen-rendering-enabled"))
        settings->windowless_rendering_enabled = 1;
    settings->background_color = GetBackgroundColor();
}

void MainContext::PopulateBrowserSettings(CefBrowserSettings* settings) {
    if (!settings || !commandLine_ || !commandLine_->HasSwitch("off-screen-frame-rate"))
        return;
    // "60fps" gives 60; a value without leading digits gives 0.
    settings->windowless_frame_rate = LeadingNumber(commandLine_->GetSwitchValue("off-screen-frame-rate").ToString());
}

BrowserWindowManager* MainContext::GetRootWindowManager() {
    if (!rootWindowManager) {
        LOG_WARN(CLogger::getOutPutMsg("no root window manager: the browser engine has not started"),
                 "MainContext");
        return nullptr;
    }
    // Set again on each request, so the manager gets the registry the context holds now.
    rootWindowManager->SetRegistry(registry);
    return rootWindowManager;
}

std::shared_ptr<int32_t> MainContext::GetToExeGameId() const {
    return toExeGameId_;
}

void MainContext::SetToExeGameId(std::shared_ptr<int32_t> gameId) {
    // Holders of the previous pointer keep their own value; a null pointer clears the id.
    toExeGameId_ = std::move(gameId);
}

std::string MainContext::GetDownloadPath(const std::string& fileName) {
    // The name is suggested by a web server: only its last component counts,
    // so it cannot name a file outside the Documents folder.
    std::string name = fileName;
    // Both separators count: "a/b\c.zip" becomes "c.zip", and a name ending in a separator becomes
    // empty and is refused below.
    const size_t separator = name.find_last_of("/\\");
    if (separator != std::string::npos)
        name = name.substr(separator + 1);
    if (name.empty() || name == "." || name == "..") {
        LOG_WARN(CLogger::getOutPutMsg("no usable download file name in \"{}\""), "MainContext", fileName);
        return std::string();
    }

    wchar_t folder[MAX_PATH] = {};
    // TRUE asks Windows to create the folder if it is missing.
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, TRUE)) {
        LOG_WARN(CLogger::getOutPutMsg("the Documents folder is not available"), "MainContext");
        return std::string();
    }
    std::string path;
    if (!CCharacterConversion::UnicodeToUtf8(folder, path))
        return std::string();
    // Windows accepts the forward slash next to the folder's backslashes. An empty result from
    // this method means there is no usable path.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name;
}

}  // namespace Browser
