// The WebKit contexts of the request contexts' storage folders, shared by the
// page views and the cookie managers (WebKitView.cpp keeps them).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace cefimpl {

class BrowserImpl;

// The WebKit context of a storage folder ("" for storage kept in memory),
// made on first use. UI thread only.
WebKitWebContext* WebContextForFolder(const std::string& folder);
// Whether the folder has one yet (any thread).
bool HasWebContextFor(const std::string& folder);
// Lets go of them all at shut-down: a new engine life makes new ones, which
// read what the last one left in the folders.
void ReleaseWebContexts();

// Downloads of the page engine (WebKitDownloads.cpp): every download a page
// of `context` starts goes through its browser's download handler.
void RouteDownloads(WebKitWebContext* context);
// Whose downloads a view's are (null: nobody's, they are refused).
void SetViewBrowser(WebKitWebView* view, BrowserImpl* browser);

}  // namespace cefimpl
