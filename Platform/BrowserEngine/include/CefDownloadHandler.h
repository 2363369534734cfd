// Downloads, on the UI thread. Order: CanDownload (false: nothing happens) ->
// OnBeforeDownload (the handler calls callback->Continue(path, showDialog),
// now or later; without it the download never starts) -> OnDownloadUpdated
// while it runs and once at its end (complete, cancelled or interrupted).
// The end is reported for every download a handler took (OnBeforeDownload
// returned true), also when the browser closed meanwhile (its downloads are
// cancelled; the end then goes to the handler that took the download, with
// the browser no longer valid) and when CefShutdown cancels it; it comes
// once the download no longer touches its files.
// The file is written as path + ".part" and moved to the path when
// complete; "\" in the path is taken as a folder separator; an empty path, or
// a folder that does not exist, interrupts the download. Nothing already on
// the disk is ever written over: anything at the path or at path + ".part"
// interrupts the download and stays as it was. showDialog is ignored.
// On a display every download a page starts by itself, from any frame (a
// frame's attachment, a link with "download", blob: and data: addresses)
// comes through this same sequence; the page engine writes those into a
// folder path + ".part" of their own, and cannot pause them.
#pragma once

#include "CefBase.h"
#include "CefBrowser.h"
#include "CefTypes.h"

class CEF_EXPORT CefDownloadItem : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
    virtual bool IsInProgress() = 0;
    virtual bool IsComplete() = 0;
    virtual bool IsCanceled() = 0;
    virtual bool IsInterrupted() = 0;
    virtual int64_t GetCurrentSpeed() = 0;
    virtual int GetPercentComplete() = 0;   // -1 when the size is unknown
    virtual int64_t GetTotalBytes() = 0;    // -1 when unknown
    virtual int64_t GetReceivedBytes() = 0;
    virtual CefBaseTime GetStartTime() = 0;
    virtual CefBaseTime GetEndTime() = 0;
    virtual CefString GetFullPath() = 0;
    virtual uint32_t GetId() = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetOriginalUrl() = 0;
    virtual CefString GetSuggestedFileName() = 0;
    virtual CefString GetContentDisposition() = 0;
    virtual CefString GetMimeType() = 0;
};

class CEF_EXPORT CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue(const CefString& downloadPath, bool showDialog) = 0;
};

class CEF_EXPORT CefDownloadItemCallback : public virtual CefBaseRefCounted {
public:
    virtual void Cancel() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

class CEF_EXPORT CefDownloadHandler : public virtual CefBaseRefCounted {
public:
    virtual bool CanDownload(CefRefPtr<CefBrowser> browser, const CefString& url, const CefString& requestMethod) {
        return true;
    }
    // Return true when the callback was (or will be) run.
    virtual bool OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                  const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) {
        return false;
    }
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> downloadItem,
                                   CefRefPtr<CefDownloadItemCallback> callback) {}
};
