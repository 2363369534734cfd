// What the download handler is shown of a download: a snapshot taken when it
// is reported, shared by the engine's own downloads and the page engine's.
#pragma once

#include "Internal.h"

namespace cefimpl {

class DownloadItemImpl : public CefDownloadItem {
public:
    bool inProgress = false, complete = false, canceled = false, interrupted = false;
    int64_t total = -1, received = 0, speed = 0;
    CefBaseTime startTime, endTime;
    std::string fullPath, url, suggested, disposition, mime;
    uint32_t id = 0;

    bool IsValid() override { return true; }
    bool IsInProgress() override { return inProgress; }
    bool IsComplete() override { return complete; }
    bool IsCanceled() override { return canceled; }
    bool IsInterrupted() override { return interrupted; }
    int64_t GetCurrentSpeed() override { return speed; }
    int GetPercentComplete() override {
        if (total <= 0) return complete ? 100 : -1;
        return static_cast<int>(received * 100 / total);
    }
    int64_t GetTotalBytes() override { return total; }
    int64_t GetReceivedBytes() override { return received; }
    CefBaseTime GetStartTime() override { return startTime; }
    CefBaseTime GetEndTime() override { return endTime; }
    CefString GetFullPath() override { return fullPath; }
    uint32_t GetId() override { return id; }
    CefString GetURL() override { return url; }
    CefString GetOriginalUrl() override { return url; }
    CefString GetSuggestedFileName() override { return suggested; }
    CefString GetContentDisposition() override { return disposition; }
    CefString GetMimeType() override { return mime; }
};

// Ids of downloads, of both kinds.
CEFIMPL_SHARED uint32_t NextDownloadId();

}  // namespace cefimpl
