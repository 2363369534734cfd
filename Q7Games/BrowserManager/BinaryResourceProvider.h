// A provider of a browser's resource manager for the addresses below a
// prefix (the operator's site): it takes such a request and passes it on to
// the next provider, so every request still takes the engine's normal network
// loading. Other addresses are declined.
#pragma once

#include "BrowserEngine.h"

#include <string>

namespace Browser {

class BinaryResourceProvider : public CefResourceManager::Provider {
public:
    explicit BinaryResourceProvider(const std::string& urlPrefix) : urlPrefix_(urlPrefix) {}

    bool OnRequest(CefRefPtr<CefResourceManager::Request> request) override;
    void OnRequestCanceled(CefRefPtr<CefResourceManager::Request> request) override {}

    const std::string& GetUrlPrefix() const { return urlPrefix_; }

private:
    std::string urlPrefix_;
};

}  // namespace Browser
