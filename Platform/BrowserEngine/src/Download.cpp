// Downloads: the reply is fetched on a job thread, the client chooses the
// path (OnBeforeDownload), the bytes go to path + ".part", moved to the path
// when complete; progress and the end are reported with OnDownloadUpdated.
// Neither file ever replaces anything: ".part" is created only where nothing
// is, and the finished file goes to the path only while nothing is there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Browser.h"
#include "CCookieJar.h"
#include "DownloadItem.h"
#include "TestPageImpl.h"
#include "CHttpClientCore.h"
#include "httpclientexception.h"

namespace cefimpl {

namespace {

// Takes one download from its address to a finished file. StartDownloadFor vets the address, then
// starts a job that gets the reply's headers or decodes a data address, posts the question of the
// path to the UI thread and waits for the answer before it writes anything. Handler callbacks and
// job meet only in DownloadState: its mutex guards decision, path, paused, cancelRequested and
// job, and its condition variable wakes the job when they change. Every report is a new snapshot
// posted by Report, so a handler never sees an item change under it.
struct DownloadState {
    uint32_t id = 0;
    std::string url;
    // Filled in by the job thread before it posts the question to the UI thread and not changed
    // after that, which is why both threads read them without the mutex.
    std::string suggestedName, mime, disposition;
    std::mutex mutex;
    std::condition_variable cv;
    // Leaves None once and never goes back; the job sleeps while it is None.
    enum class Decision { None, Continue, Cancel } decision = Decision::None;
    std::string path;
    bool paused = false;
    bool cancelRequested = false;
    // Null until StartDownloadFor has started the job and stored it here, so a reader must check
    // it. The job itself may already be running by then.
    std::shared_ptr<JobSet::Job> job;
    CefBaseTime start;
    // The handler that took the download in OnBeforeDownload (UI thread). It
    // hears the end even when the browser has closed meanwhile: it may hold
    // something for the download (a reserved file name) until then.
    CefRefPtr<CefDownloadHandler> acceptedBy;
};

class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
public:
    explicit BeforeDownloadCallbackImpl(std::shared_ptr<DownloadState> state) : m_state(std::move(state)) {}
    // A handler that lets go of the callback without answering would leave the job waiting, so the
    // last release counts as a cancel. After an answer this does nothing, because Decide keeps the
    // first one.
    ~BeforeDownloadCallbackImpl() override { Decide(DownloadState::Decision::Cancel, std::string()); }
    void Continue(const CefString& downloadPath, bool showDialog) override {
        Decide(DownloadState::Decision::Continue, NormalisePath(downloadPath.ToString()));
    }
    void Decide(DownloadState::Decision d, const std::string& path) {
        {
            std::lock_guard l(m_state->mutex);
            // The first decision wins: a second Continue, or the destructor's Cancel after a
            // Continue, must not change a path the job may already be using.
            if (m_state->decision != DownloadState::Decision::None) return;
            m_state->decision = d;
            m_state->path = path;
        }
        // Notified after the lock is released, so the woken job does not at once block on the
        // mutex.
        m_state->cv.notify_all();
    }

private:
    std::shared_ptr<DownloadState> m_state;
};

class DownloadItemCallbackImpl : public CefDownloadItemCallback {
public:
    explicit DownloadItemCallbackImpl(std::shared_ptr<DownloadState> state) : m_state(std::move(state)) {}
    void Cancel() override {
        {
            std::lock_guard l(m_state->mutex);
            // The flag is set before the job is looked up. If the job is not stored yet, the flag
            // alone stops the download at its next check; if it is, Job::Cancel below can also
            // break off a network call in progress.
            m_state->cancelRequested = true;
        }
        m_state->cv.notify_all();
        std::shared_ptr<JobSet::Job> job;
        {
            // The pointer is copied out under the lock and used after it, so that Job::Cancel and
            // the hook it may run are not called with the state's mutex held.
            std::lock_guard l(m_state->mutex);
            job = m_state->job;
        }
        if (job) job->Cancel();
    }
    void Pause() override {
        std::lock_guard l(m_state->mutex);
        // No wake-up is needed: the job looks at this flag before each read, so a read already
        // under way still finishes and its bytes are written.
        m_state->paused = true;
    }
    void Resume() override {
        {
            std::lock_guard l(m_state->mutex);
            m_state->paused = false;
        }
        m_state->cv.notify_all();
    }

private:
    std::shared_ptr<DownloadState> m_state;
};

// Gets a file name from a Content-Disposition value, or an empty string when there is none. The
// search runs on a lower-case copy, but the name is cut from the original at the same offsets, so
// its case is kept. The result is raw text from the server and has to go through SafeFileName.
std::string NameFromDisposition(const std::string& disposition) {
    std::string lower = Lower(disposition);
    // The extended form comes first as it can carry any character: filename*=UTF-8''a%20b.txt
    // gives "a b.txt". The offset 10 is the length of "filename*=". Without the two quotes the
    // plain form below is tried.
    size_t star = lower.find("filename*=");
    if (star != std::string::npos) {
        std::string v = disposition.substr(star + 10);
        v = v.substr(0, v.find(';'));
        size_t quote = v.find("''");
        if (quote != std::string::npos) return PercentDecode(v.substr(quote + 2), false);
    }
    size_t pos = lower.find("filename=");
    if (pos == std::string::npos) return std::string();
    std::string v = disposition.substr(pos + 9);
    if (!v.empty() && v[0] == '"') {
        // A quoted name may hold a semicolon, so it ends at the next quote: in "a;b.txt" with its
        // quotes, end is 8 and the 7 characters from index 1 are taken. With no closing quote the
        // rest of the value is the name.
        size_t end = v.find('"', 1);
        return v.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    return v.substr(0, v.find(';'));
}

std::string NameFromUrl(const std::string& url) {
    CefURLParts parts;
    if (!CefParseURL(url, parts)) return std::string();
    std::string path = parts.path.ToString();
    size_t slash = path.rfind('/');
    // Decoding comes after the cut at the last slash, so an escaped slash can still appear in the
    // result: a%2Fb.txt becomes a/b.txt, which SafeFileName then cuts to b.txt.
    return PercentDecode(slash == std::string::npos ? path : path.substr(slash + 1), false);
}

// A file made for one download: created only where nothing is (a link there
// is not followed), written in whole, closed once.
class NewFile {
public:
    // O_EXCL with O_CREAT makes the check and the creation one step, so two downloads given the
    // same path cannot both open its ".part". O_CLOEXEC keeps the descriptor out of programs the
    // process starts.
    explicit NewFile(const std::string& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644)) {}
    ~NewFile() { Close(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Repeats until all bytes are out, since write may take only some of them, and tries again
    // when a signal interrupts it. The first real error sticks: later calls do nothing, and the
    // caller learns of it from Close.
    void Write(const char* data, size_t size) {
        while (size > 0 && !m_failed) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_failed = true;
                break;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    // False when a write or the close failed.
    bool Close() {
        if (m_fd >= 0) {
            if (::close(m_fd) != 0) m_failed = true;
            // Forgotten even when close fails, because Linux has released the number by then and a
            // second close could hit a file another thread has just opened. Repeated calls, the
            // destructor's among them, are harmless and return the same result.
            m_fd = -1;
        }
        return !m_failed;
    }

private:
    int m_fd;
    bool m_failed = false;
};

// Progress goes to the browser's handler while the browser is open; the end
// (`last`) also goes to the handler that took the download once the browser
// has closed.
void Report(CefRefPtr<BrowserImpl> browser, CefRefPtr<DownloadItemImpl> item,
            CefRefPtr<CefDownloadItemCallback> callback, const std::shared_ptr<DownloadState>& state, bool last) {
    // The lambda holds its own references, so browser, item and state outlive the job if it ends
    // before the UI thread gets here. The open check is made inside the task because the browser
    // may close between posting and running.
    const bool posted = PostUi([browser, item, callback, state, last] {
        CefRefPtr<CefDownloadHandler> handler;
        if (browser->IsOpen()) {
            CefRefPtr<CefClient> client = browser->Client();
            handler = client ? client->GetDownloadHandler() : nullptr;
        } else if (last) {
            handler = state->acceptedBy;
        }
        // Released on the last report even when the open browser's own handler was used, so the
        // state does not keep the handler alive. acceptedBy is touched only in tasks posted to the
        // UI thread and needs no lock.
        if (last) state->acceptedBy = nullptr;
        if (handler) handler->OnDownloadUpdated(browser.get(), item.get(), callback);
        if (last) RecordDownloadEnd(browser, item.get());
    });
    if (!posted && last) Log()->warn("[cef]: the end of a download could not be reported: the engine does not run");
}

}  // namespace

uint32_t NextDownloadId() {
    // Atomic because downloads may start on different threads. Ids begin at 1, which leaves 0 as
    // the value of an item that was given no id.
    static std::atomic<uint32_t> next{1};
    return next++;
}

// Turns a name chosen by a page or server into one plain file name that is never empty.
// Directories go first, by either kind of slash, so "../../x.txt" becomes "x.txt"; then control
// characters and those some file systems refuse become underscores.
std::string SafeFileName(std::string name) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string out;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|') {
            out += '_';
        } else {
            out += c;
        }
    }
    // No hidden file (".bashrc", ".profile") comes from a page.
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
    // Also reached by names made only of dots and blanks, such as "..", which the loop above
    // strips to nothing.
    if (out.empty()) return "download";
    // Room for what a handler adds (" (12)", ".part") within a file name's
    // 255 bytes; the extension stays when it is a short one.
    constexpr size_t kMaxBytes = 200, kMaxExtension = 16;
    if (out.size() <= kMaxBytes) return out;
    std::string extension;
    const size_t dot = out.rfind('.');
    if (dot != std::string::npos && out.size() - dot <= kMaxExtension) extension = out.substr(dot);
    // The stem gets what the extension leaves: a 250-byte name ending in ".pdf" keeps 196 bytes
    // and its 4-byte extension, 200 in all. The loop below steps back while the cut would fall
    // inside a UTF-8 character, so the result may be a few bytes shorter.
    size_t end = kMaxBytes - extension.size();
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    return out.substr(0, end) + extension;
}

// Moves the file in one step that fails if the target exists, so no gap lies between a check and
// the move. On failure the source stays where it was and the reason goes to why, which may be
// null.
bool MoveToFreeName(const std::string& from, const std::string& to, std::string* why) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system that cannot refuse to replace in a rename: a hard
        // link never replaces either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            // True even if the unlink fails: the content is at its target by then, and the worst
            // left over is a second name for it.
            return true;
        }
        error = errno;
    }
    if (why) *why = std::strerror(error);
    return false;
}

void RecordDownloadEnd(CefRefPtr<BrowserImpl> browser, CefDownloadItem* item, const char* outcome) {
    CefRefPtr<TestPageImpl> page = browser ? browser->Page() : nullptr;
    if (!page || !item) return;
    CefTestDownload end;
    end.url = item->GetURL().ToString();
    end.suggestedName = item->GetSuggestedFileName().ToString();
    // An outcome given by the caller beats the item's flags. With none given, an item that is
    // neither complete nor canceled counts as interrupted.
    end.outcome = outcome                ? outcome
                  : item->IsComplete()   ? "complete"
                  : item->IsCanceled()   ? "canceled"
                                         : "interrupted";
    if (item->IsComplete()) end.path = item->GetFullPath().ToString();
    page->RecordDownload(end);
}

void RecordDownloadRefused(CefRefPtr<BrowserImpl> browser, const std::string& url) {
    // The item carries only its address and no flags, so "refused" has to be passed on; judged by
    // its flags it would be recorded as interrupted.
    CefRefPtr<DownloadItemImpl> item = new DownloadItemImpl();
    item->url = url;
    RecordDownloadEnd(browser, item.get(), "refused");
}

void StartDownloadFor(CefRefPtr<BrowserImpl> browser, const std::string& url) {
    if (!browser->IsOpen()) return;
    CefRefPtr<CefClient> client = browser->Client();
    CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
    if (!handler) {
        Log()->info("[cef]: a download was dropped: the client has no download handler");
        RecordDownloadRefused(browser, url);
        return;
    }
    if (!handler->CanDownload(browser.get(), url, "GET")) {
        RecordDownloadRefused(browser, url);
        return;
    }
    CefURLParts parts;
    // An address that cannot be parsed yields an empty scheme and is dropped by the same test.
    // CefParseURL returns the scheme in lower case, so "HTTPS:" passes too.
    const std::string scheme = CefParseURL(url, parts) ? parts.scheme.ToString() : std::string();
    if (scheme != "http" && scheme != "https" && scheme != "data") {
        Log()->warn("[cef]: a download of an address that is not http(s) or data was dropped");
        RecordDownloadRefused(browser, url);
        return;
    }
    auto state = std::make_shared<DownloadState>();
    state->id = NextDownloadId();
    state->url = url;
    state->start = CefBaseTime::Now();
    auto jar = browser->Jar();
    const TransferLimits limits = DownloadLimits();
    auto job = Jobs().Start([browser, state, jar, limits](const std::shared_ptr<JobSet::Job>& job) {
        CefRefPtr<CefDownloadItemCallback> itemCallback = new DownloadItemCallbackImpl(state);
        // Builds a new item for each report. It locks the state's mutex, so no caller may hold
        // that mutex when calling it.
        auto snapshot = [&](bool inProgress) {
            CefRefPtr<DownloadItemImpl> item = new DownloadItemImpl();
            item->id = state->id;
            item->url = state->url;
            item->suggested = state->suggestedName;
            item->mime = state->mime;
            item->disposition = state->disposition;
            item->startTime = state->start;
            item->inProgress = inProgress;
            {
                std::lock_guard l(state->mutex);
                item->fullPath = state->path;
            }
            return item;
        };
        // The reply (headers first; the body is read after the decision).
        std::string dataBody;
        // The order of these three matters: locals are destroyed in reverse, so the cancel hook is
        // removed first, then the response, and the client last.
        std::unique_ptr<Ryeol::CHttpClientCore> client;
        std::optional<Ryeol::CHttpResponseCore> response;
        // The cancel hook goes before the client it points at.
        JobSet::CancelHookReset detach{job};
        // -1 stands for an unknown length; with it the item's percentage stays at -1 until the
        // download is complete.
        int64_t total = -1;
        if (Lower(state->url.substr(0, 5)) == "data:") {
            std::string mime;
            if (!DecodeDataUrl(state->url, mime, dataBody)) {
                Log()->warn("[cef]: a malformed data address was not downloaded");
                RecordDownloadRefused(browser, state->url);
                return;
            }
            state->mime = mime;
            total = static_cast<int64_t>(dataBody.size());
        } else {
            client = std::make_unique<Ryeol::CHttpClientCore>();
            {
                std::lock_guard l(job->mutex);
                job->onCancel = [c = client.get()] { c->Cancel(); };
            }
            // A cancel that came before the hook was set had nothing to call. Checking the flag
            // after setting the hook closes that gap, whichever came first.
            if (job->cancelled) client->Cancel();
            try {
                client->SetConnectTimeout(30000);
                client->SetReceiveTimeout(60000);
                client->SetTotalTimeout(limits.totalMs);
                client->SetLowSpeedLimit(limits.lowSpeedBytes, limits.lowSpeedSeconds * 1000);
                const std::string agent = UserAgent().ToString();
                if (!agent.empty()) client->SetUserAgent(agent);
                if (jar) {
                    std::string cookies = jar->CookieHeaderFor(state->url);
                    if (!cookies.empty()) client->AddHeader("Cookie", cookies);
                }
                // Returns with the headers; the body is drawn later by Read, so the client can
                // still decide on the path, or refuse, before it is transferred.
                response.emplace(client->Get(state->url, 0));
                for (auto& h : response->Headers()) {
                    const std::string n = Lower(h.first);
                    if (n == "content-type") state->mime = h.second;
                    else if (n == "content-disposition") state->disposition = h.second;
                    else if (n == "content-length") {
                        try {
                            total = std::stoll(h.second);
                        } catch (...) {
                            total = -1;
                        }
                    } else if (n == "set-cookie" && jar) {
                        jar->SetFromHeader(state->url, h.second);
                    }
                }
                // Tested after the header loop, so cookies set by an error reply are still kept.
                // The body of such a reply is not saved as the file.
                if (response->Status() >= 400) {
                    Log()->warn("[cef]: a download failed with HTTP status {}", response->Status());
                    auto item = snapshot(false);
                    item->interrupted = true;
                    Report(browser, item, itemCallback, state, true);
                    return;
                }
            } catch (const std::exception& e) {
                Log()->warn("[cef]: a download could not start: {}", e.what());
                RecordDownloadRefused(browser, state->url);
                return;
            }
        }
        std::string name = NameFromDisposition(state->disposition);
        if (name.empty()) name = NameFromUrl(state->url);
        // Must be set before the snapshot below and the posted question, since both show it to the
        // handler.
        state->suggestedName = SafeFileName(name);

        // Ask the client where to.
        {
            CefRefPtr<DownloadItemImpl> item = snapshot(true);
            item->total = total;
            // Runs on the UI thread while the job waits below. The callback is made here, so if
            // the handler does not keep it, its destructor settles the decision and the job goes
            // on.
            PostUi([browser, item, state] {
                CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl(state);
                CefRefPtr<CefClient> client = browser->Client();
                CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
                if (!browser->IsOpen() || !handler ||
                    !handler->OnBeforeDownload(browser.get(), item.get(), state->suggestedName, callback.get())) {
                    callback->Decide(DownloadState::Decision::Cancel, std::string());
                    return;
                }
                state->acceptedBy = handler;
            });
        }
        std::string path;
        {
            std::unique_lock l(state->mutex);
            while (state->decision == DownloadState::Decision::None && !job->cancelled && !state->cancelRequested) {
                // The time limit is needed because job->cancelled can become true without a
                // notification on this condition variable; the job then notices within about 200
                // ms.
                state->cv.wait_for(l, std::chrono::milliseconds(200));
            }
            // Cancellation is tested again even after a Continue, as both may have come before the
            // job woke.
            if (state->decision != DownloadState::Decision::Continue || job->cancelled || state->cancelRequested) {
                // The lock must go first: snapshot takes the same mutex, which is not recursive,
                // and the thread would block on itself.
                l.unlock();
                auto item = snapshot(false);
                item->canceled = true;
                Report(browser, item, itemCallback, state, true);
                return;
            }
            path = state->path;
        }
        // Sends the one final report once a path has been decided. A download that is neither
        // complete nor canceled is marked interrupted, so exactly one of the three flags is set as
        // long as the caller does not pass both as true.
        auto finish = [&](bool complete, bool canceled, int64_t received) {
            auto item = snapshot(false);
            item->complete = complete;
            item->canceled = canceled;
            item->interrupted = !complete && !canceled;
            item->total = total;
            item->received = received;
            item->endTime = CefBaseTime::Now();
            Report(browser, item, itemCallback, state, true);
        };
        if (path.empty()) {
            Log()->warn("[cef]: a download without a path was interrupted");
            finish(false, false, 0);
            return;
        }
        const std::string part = path + ".part";
        int64_t received = 0;
        bool ok = true, canceled = false;
        {
            // The inner block ends the file's life before the move, so the rename deals with a
            // closed file whose write errors are known.
            NewFile out(part);
            if (!out.IsOpen()) {
                Log()->warn("[cef]: a download could not be written to its folder ({})", std::strerror(errno));
                // Returns without removing anything: the open failed, so whatever lies at the
                // ".part" path belongs to someone else.
                finish(false, false, 0);
                return;
            }
            // Set one second back so that the first call of progress passes the 100 ms limit at
            // once; after that at most one report goes out per 100 ms, however small the reads
            // are.
            auto lastReport = std::chrono::steady_clock::now() - std::chrono::seconds(1);
            auto progress = [&] {
                auto now = std::chrono::steady_clock::now();
                if (now - lastReport < std::chrono::milliseconds(100)) return;
                lastReport = now;
                auto item = snapshot(true);
                item->total = total;
                item->received = received;
                Report(browser, item, itemCallback, state, false);
            };
            // Returns at once when not paused, and false when the download was cancelled, paused
            // or not. Like the wait for the decision it wakes every 200 ms to see job->cancelled.
            auto waitWhilePaused = [&] {
                std::unique_lock l(state->mutex);
                while (state->paused && !state->cancelRequested && !job->cancelled) {
                    state->cv.wait_for(l, std::chrono::milliseconds(200));
                }
                return !(state->cancelRequested || job->cancelled);
            };
            try {
                if (client) {
                    BYTE buffer[65536];
                    for (;;) {
                        if (!waitWhilePaused()) {
                            canceled = true;
                            break;
                        }
                        DWORD n = response->Read(buffer, sizeof(buffer));
                        // Zero bytes mark the end of the body, the normal way out of the loop.
                        if (n == 0) break;
                        out.Write(reinterpret_cast<const char*>(buffer), n);
                        received += n;
                        progress();
                    }
                } else {
                    if (!waitWhilePaused()) canceled = true;
                    else {
                        out.Write(dataBody.data(), dataBody.size());
                        received = static_cast<int64_t>(dataBody.size());
                    }
                }
            } catch (const Ryeol::httpclientexception& e) {
                // A cancel during a read surfaces as an exception with this code and is reported
                // as canceled; other client errors make the download interrupted.
                canceled = e.LastError() == Ryeol::HTTPCLIENT_ERROR_CANCELLED;
                ok = false;
                if (!canceled) Log()->warn("[cef]: a download broke off: {}", e.what());
            }
            // Some write errors show only at close, such as on a network drive, so the file counts
            // as whole only after this.
            if (!out.Close()) ok = false;
        }
        if (ok && !canceled) {
            std::string why;
            if (!MoveToFreeName(part, path, &why)) {
                Log()->warn("[cef]: a finished download could not be moved to its path: {}", why);
                ok = false;
            }
        }
        // Only the ".part" this download made is removed.
        if (!ok || canceled) ::unlink(part.c_str());
        finish(ok && !canceled, canceled, received);
    });
    {
        std::lock_guard l(state->mutex);
        // Stored only now because the job did not exist before Start returned. Cancel reads it
        // under the same lock.
        state->job = job;
    }
    browser->AddDownloadJob(job);
}

}  // namespace cefimpl
