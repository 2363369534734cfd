// The engine application object of every process started from the client's
// executable, and the rule that tells the process kinds apart.
#pragma once

#include "BrowserEngine.h"

#include <string>
#include <vector>

namespace Browser {

class ClientApp : public CefApp {
public:
    enum ProcessType {
        BrowserProcess = 0,
        RendererProcess = 1,
        OtherProcess = 2,
    };

    ClientApp() = default;

    // Browser without the switch "type"; renderer when its value is exactly
    // "renderer" (case-sensitive); other for any other value.
    static ProcessType GetProcessType(CefRefPtr<CefCommandLine> commandLine);

protected:
    // Cookie scheme names; empty in this client and not consulted by the engine.
    std::vector<std::string> cookieableSchemes_;
};

}  // namespace Browser
