// A real browser for tests: Debian's headless Chromium
// (/usr/bin/chromium-headless-shell), so that the requests a program under
// test gets carry what a browser really sends (Sec-Fetch headers, Origin,
// Referer) for a redirect, a navigation, fetch, img, iframe, form or beacon.
//
//   if (HeadlessChromium::Binary().empty()) GTEST_SKIP() << "...";
//   HeadlessChromium chromium(P("chromium"));
//   chromium.BecomeTheShellsBrowser();      // the program's ShellExecute opens pages in it
//   ... or chromium.Open(url);               // the test opens a page itself
//
// Every browser is started by the opener program JovChromiumOpener (beside
// the tests) in a session of its own, with its profile, home and temporary
// files in a folder of its own under `folder`, and its output in
// "chromium.log" there. The machine's network is closed: background
// networking, component updates and sync are off; the sandbox is off only
// when the tests run as root. The destructor ends every browser started
// through this object (by the test or by a program under test) and waits
// until all their processes are gone.
#pragma once

#include <string>
#include <vector>

namespace jov::testing {

class HeadlessChromium {
public:
    // The browser's program; empty when it is not installed.
    static std::string Binary();

    explicit HeadlessChromium(std::string folder);
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // For the object's life, JOV_SHELL_OPENER names the opener, so a program
    // started from now on opens its addresses in a new browser of this object.
    void BecomeTheShellsBrowser();
    // Opens `url` in a new browser.
    void Open(const std::string& url);

    // Loads `url` in a browser of its own (profile and log in a new folder
    // under `folder`) that runs the page's timers for `virtualTimeMs` of
    // virtual time, without waiting that long, and returns the page's DOM
    // as serialised then; empty when the browser failed or took longer than
    // a minute. The browser and all its processes are gone on return.
    static std::string DumpDom(const std::string& url, const std::string& folder, int virtualTimeMs = 2000);

private:
    std::string folder_;
    std::vector<int> opened_;
    bool shell_ = false;
    bool wasSubreaper_ = false;
};

}  // namespace jov::testing
