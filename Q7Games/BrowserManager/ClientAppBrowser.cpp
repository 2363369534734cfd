#include "ClientAppBrowser.h"

namespace Browser {

ClientAppBrowser::ClientAppBrowser() {
    CreateDelegates(delegates_);
}

void ClientAppBrowser::CreateDelegates(DelegateSet& delegates) {
    // The client adds no browser-process delegate.
}

void ClientAppBrowser::OnBeforeCommandLineProcessing(const CefString& processType,
                                                     CefRefPtr<CefCommandLine> commandLine) {
    // Only the browser process gets the client's switches.
    if (!processType.empty() || !commandLine)
        return;

    commandLine->AppendSwitchWithValue("ppapi-flash-version", "99.0.0.999");
    commandLine->AppendSwitchWithValue("ppapi-flash-path", "PepperFlash\\pepflashplayer.dll");

    if (commandLine->HasSwitch("off-screen-rendering-enabled")) {
        if (!commandLine->HasSwitch("disable-extensions") && !commandLine->HasSwitch("disable-pdf-extension"))
            commandLine->AppendSwitch("disable-surfaces");
        if (!commandLine->HasSwitch("enable-gpu")) {
            commandLine->AppendSwitch("disable-gpu");
            commandLine->AppendSwitch("disable-gpu-compositing");
        }
        commandLine->AppendSwitch("enable-begin-frame-scheduling");
    }

    if (!commandLine->HasSwitch("cache-path") && !commandLine->HasSwitch("disable-gpu-shader-disk-cache"))
        commandLine->AppendSwitch("disable-gpu-shader-disk-cache");

    for (const auto& delegate : delegates_)
        delegate->OnBeforeCommandLineProcessing(this, commandLine);
}

void ClientAppBrowser::OnContextInitialized() {
    // Asking for the global cookie manager sets the cookie store up before the
    // first browser exists.
    CefCookieManager::GetGlobalManager(nullptr);

    for (const auto& delegate : delegates_)
        delegate->OnContextInitialized(this);
}

void ClientAppBrowser::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine) {
    for (const auto& delegate : delegates_)
        delegate->OnBeforeChildProcessLaunch(this, commandLine);
}

bool ClientAppBrowser::OnAlreadyRunningAppRelaunch(CefRefPtr<CefCommandLine> commandLine,
                                                   const CefString& currentDirectory) {
    // Another process started with the same cache root opens no window here.
    return true;
}

}  // namespace Browser
