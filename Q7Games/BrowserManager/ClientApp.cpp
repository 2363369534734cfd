#include "ClientApp.h"

namespace Browser {

namespace {
const char kProcessType[] = "type";
const char kRendererProcess[] = "renderer";
}  // namespace

ClientApp::ProcessType ClientApp::GetProcessType(CefRefPtr<CefCommandLine> commandLine) {
    if (!commandLine || !commandLine->HasSwitch(kProcessType))
        return BrowserProcess;
    // Case matters here: "Renderer" is not the renderer.
    if (commandLine->GetSwitchValue(kProcessType).ToString() == kRendererProcess)
        return RendererProcess;
    return OtherProcess;
}

}  // namespace Browser
