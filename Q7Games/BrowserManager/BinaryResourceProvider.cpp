#include "BinaryResourceProvider.h"

namespace Browser {

bool BinaryResourceProvider::OnRequest(CefRefPtr<CefResourceManager::Request> request) {
    if (!request)
        return false;
    const std::string url = request->url().ToString();
    if (url.compare(0, urlPrefix_.size(), urlPrefix_) != 0)
        return false;
    // No resource of the client stands for these addresses: the request goes
    // on to the next provider and, in the end, to the network.
    const std::string resourcePath = url.substr(urlPrefix_.size());
    (void)resourcePath;
    request->Continue(nullptr);
    return true;
}

}  // namespace Browser
