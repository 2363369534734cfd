// Fetching addresses for navigations: HTTP(S) through the HTTP kit with the
// context's cookies (redirects followed here, so that each hop gets and
// stores its own cookies), "data:" addresses, and the document's title.
#include <cctype>
#include <chrono>

#include "Browser.h"
#include "CCookieJar.h"
#include "CHttpClientCore.h"
#include "httpclientexception.h"
#include "wininet.h"

namespace cefimpl {

namespace {

// FetchUrl runs on a job's thread and loops over the hops of one load, each with a fresh HTTP
// client, until a reply is no redirect or something fails. The jar is asked for cookies before
// each request and given the reply's cookies before a redirect is followed. The job's cancel hook
// points at the client of the current hop, and one deadline covers the whole loop. Failures come
// back as a code and a text in the result instead of an exception. DecodeDataUrl and ExtractTitle
// are independent text helpers without network access.
constexpr int kMaxRedirects = 10;

std::string HeaderValue(const std::vector<std::pair<std::string, std::string>>& headers, const char* name) {
    for (auto& h : headers) {
        // `name` has to be given in lower case, as only the header's side is lowered. The first
        // match wins.
        if (Lower(h.first) == name) return h.second;
    }
    return std::string();
}

// Resolves a Location header against the address it came from.
std::string Resolve(const std::string& base, const std::string& location) {
    CefURLParts abs;
    if (location.find("://") != std::string::npos && CefParseURL(location, abs)) return location;
    CefURLParts parts;
    if (!CefParseURL(base, parts)) return location;
    const std::string scheme = parts.scheme.ToString();
    std::string authority = parts.host.ToString() + (parts.port.empty() ? "" : ":" + parts.port.ToString());
    // Has to be tested before the single slash, which would match as well and put the new host
    // into the path.
    if (location.rfind("//", 0) == 0) return scheme + ":" + location;
    if (!location.empty() && location[0] == '/') return scheme + "://" + authority + location;
    std::string path = parts.path.ToString();
    size_t slash = path.rfind('/');
    // Keeps the path up to and including its last slash, so "/a/b" becomes "/a/"; an empty path
    // becomes "/".
    path = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
    if (!location.empty() && location[0] == '?') return scheme + "://" + authority + parts.path.ToString() + location;
    return scheme + "://" + authority + path + location;
}

}  // namespace

FetchResult FetchUrl(const std::string& startUrl, const FetchRequest& request,
                     const std::shared_ptr<jov::http::CCookieJar>& jar, const std::shared_ptr<JobSet::Job>& job,
                     size_t maxBytes) {
    FetchResult result;
    std::string url = startUrl;
    // A copy, because a redirect may change the method, the body and the headers.
    FetchRequest current = request;
    const std::string agent = UserAgent().ToString();
    const TransferLimits limits = LoadLimits();
    // One total for the whole load, redirects included.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.totalMs);
    for (int hop = 0;; ++hop) {
        // Hop 0 is the first request, so ten redirects are followed and the eleventh ends the
        // load.
        if (hop > kMaxRedirects) {
            result.error = ERR_TOO_MANY_REDIRECTS;
            result.errorText = "too many redirects";
            return result;
        }
        if (job->cancelled) {
            result.error = ERR_ABORTED;
            result.errorText = "cancelled";
            return result;
        }
        Ryeol::CHttpClientCore client;
        {
            std::lock_guard l(job->mutex);
            job->onCancel = [&client] { client.Cancel(); };
        }
        JobSet::CancelHookReset detach{job};
        // A cancel that came after the test above but before the hook was set found nothing to
        // call, so the flag is looked at once more.
        if (job->cancelled) client.Cancel();
        // Each hop gets what the earlier ones left: with a limit of 60000 ms and 45000 ms spent on
        // redirects, the next request has 15000 ms.
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                  std::chrono::steady_clock::now());
        if (leftMs.count() <= 0) {
            result.error = ERR_TIMED_OUT;
            result.errorText = "the page did not load in time";
            return result;
        }
        try {
            client.SetConnectTimeout(30000);
            client.SetReceiveTimeout(60000);
            client.SetTotalTimeout(static_cast<DWORD>(leftMs.count()));
            client.SetLowSpeedLimit(limits.lowSpeedBytes, limits.lowSpeedSeconds * 1000);
            if (!agent.empty()) client.SetUserAgent(agent);
            std::string cookies;
            for (auto& [name, value] : current.headers) {
                const std::string n = Lower(name);
                // The transport's own; a Cookie header goes before the jar's cookies.
                if (n == "host" || n == "content-length" || n == "transfer-encoding" || n == "connection") continue;
                if (n == "cookie") {
                    cookies = value;
                    continue;
                }
                client.AddHeader(name, value);
            }
            if (jar) {
                const std::string stored = jar->CookieHeaderFor(url);
                // A Cookie header "a=1" and a stored "b=2" go out as the single header "a=1; b=2".
                if (!stored.empty()) cookies += (cookies.empty() ? "" : "; ") + stored;
            }
            if (!cookies.empty()) client.AddHeader("Cookie", cookies);
            Ryeol::CHttpResponseCore response = current.method == "POST"
                                                    ? client.PostBody(url, current.body, INTERNET_FLAG_NO_AUTO_REDIRECT)
                                                    : client.Get(url, INTERNET_FLAG_NO_AUTO_REDIRECT);
            const auto& headers = response.Headers();
            if (jar) {
                // Stored before the redirect is looked at and under this hop's address, so a
                // cookie set by a redirecting reply can already go out with the next request.
                for (auto& h : headers) {
                    if (Lower(h.first) == "set-cookie" && !jar->SetFromHeader(url, h.second)) {
                        Log()->info("[cef]: a cookie of a reply was refused");
                    }
                }
            }
            const int status = static_cast<int>(response.Status());
            const std::string location = HeaderValue(headers, "location");
            // 304 is no redirect, and a 3xx reply without a Location has nowhere to go; both are
            // read as ordinary documents.
            if (status >= 300 && status < 400 && status != 304 && !location.empty()) {
                std::string next = Resolve(url, location);
                CefURLParts parts;
                // Checked on the resolved address, so a server cannot send the load on to another
                // scheme such as "file".
                if (!CefParseURL(next, parts) ||
                    (parts.scheme.ToString() != "http" && parts.scheme.ToString() != "https")) {
                    result.error = ERR_UNSAFE_REDIRECT;
                    result.errorText = "a redirect to an address that is not http(s)";
                    return result;
                }
                url = next;
                // 307 and 308 repeat the request with method and body unchanged. After another
                // redirect a POST goes on as a GET, and its Content-Type goes too, as it described
                // the dropped body.
                if (status != 307 && status != 308 && current.method != "GET") {
                    // As browsers do: the body is not sent again.
                    current.method = "GET";
                    current.body.clear();
                    std::erase_if(current.headers, [](const auto& h) { return Lower(h.first) == "content-type"; });
                }
                continue;
            }
            result.status = status;
            result.finalUrl = url;
            result.headers = headers;
            result.mime = HeaderValue(headers, "content-type");
            std::string& body = result.content;
            BYTE buffer[16384];
            for (;;) {
                DWORD n = response.Read(buffer, sizeof(buffer));
                if (n == 0) break;
                // The body never exceeds maxBytes, so the subtraction cannot wrap. With a limit of
                // 100 and 90 bytes read, 10 more fit and 11 end the load.
                if (n > maxBytes - body.size()) {
                    // Past the limit the document is not shown cut short, and a
                    // reply that never ends does not keep the load going.
                    client.Cancel();
                    result.error = ERR_FILE_TOO_BIG;
                    result.errorText = "the document is larger than the engine takes";
                    result.content.clear();
                    return result;
                }
                body.append(reinterpret_cast<const char*>(buffer), n);
            }
            // Set once the body has been read to its end; a read that throws leaves through the
            // handlers below without it.
            result.ok = true;
            return result;
        } catch (const Ryeol::httpclientexception& e) {
            result.error = ErrorFromHttpKit(e.LastError(), e.what());
            result.errorText = e.what();
            return result;
        } catch (const std::exception& e) {
            result.error = ERR_FAILED;
            result.errorText = e.what();
            return result;
        }
    }
}

// For example, "data:text/html;base64,PGI+" gives the type "text/html" and the content "<b>".
bool DecodeDataUrl(const std::string& url, std::string& mime, std::string& content) {
    if (Lower(url.substr(0, 5)) != "data:") return false;
    size_t comma = url.find(',');
    if (comma == std::string::npos) return false;
    std::string meta = url.substr(5, comma - 5);
    std::string data = url.substr(comma + 1);
    size_t hash = data.find('#');
    // A fragment is no part of the content and is cut before decoding, so an escaped "%23" in the
    // data survives.
    if (hash != std::string::npos) data.resize(hash);
    bool base64 = false;
    // ";base64" counts only at the very end of the part before the comma. The size test keeps the
    // subtraction from wrapping when that part is shorter than seven characters.
    if (meta.size() >= 7 && Lower(meta.substr(meta.size() - 7)) == ";base64") {
        base64 = true;
        meta.resize(meta.size() - 7);
    }
    mime = meta.empty() ? "text/plain" : meta;
    // Percent escapes are undone before Base64, whose own characters may be escaped in an address,
    // such as "%3D" for "=".
    std::string bytes = PercentDecode(data, false);
    if (base64) return Base64Decode(bytes, content);
    content = bytes;
    return true;
}

std::string ExtractTitle(const std::string& html) {
    // Tags are searched in the lowered copy, but the text is cut from the original at the same
    // positions. This holds as long as Lower keeps the length.
    const std::string lower = Lower(html);
    size_t open = lower.find("<title");
    if (open == std::string::npos) return std::string();
    size_t start = lower.find('>', open);
    if (start == std::string::npos) return std::string();
    ++start;
    size_t end = lower.find("</title", start);
    if (end == std::string::npos) return std::string();
    std::string raw = html.substr(start, end - start);
    // Character references and blanks as a browser shows them.
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            size_t semi = raw.find(';', i);
            // The next semicolon may belong to later text. The limit keeps a bare "&" from
            // swallowing it, while "&#8364;", with a distance of 7, is still taken as a reference.
            if (semi != std::string::npos && semi - i <= 10) {
                std::string ent = raw.substr(i + 1, semi - i - 1);
                uint32_t cp = 0;
                if (ent == "amp") cp = '&';
                else if (ent == "lt") cp = '<';
                else if (ent == "gt") cp = '>';
                else if (ent == "quot") cp = '"';
                else if (ent == "apos" || ent == "#39") cp = '\'';
                else if (ent == "nbsp") cp = ' ';
                else if (ent.size() > 1 && ent[0] == '#') {
                    try {
                        // "#x41" is read as hexadecimal and "#65" as decimal, and both give "A".
                        // Digits that cannot be parsed throw and leave 0.
                        cp = static_cast<uint32_t>(ent[1] == 'x' || ent[1] == 'X' ? std::stoul(ent.substr(2), nullptr, 16)
                                                                                 : std::stoul(ent.substr(1)));
                    } catch (...) {
                        cp = 0;
                    }
                }
                // Zero means that the reference was not understood; the "&" is then copied like
                // any other character and the rest follows as plain text.
                if (cp != 0) {
                    out += ToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
                    i = semi;
                    continue;
                }
            }
        }
        char c = raw[i];
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        // Drops leading blanks and folds runs into one: "  A \n B " becomes "A B " here, and the
        // loop below removes the last blank.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // The round trip replaces invalid UTF-8 from the page with U+FFFD, so the title is valid text.
    return ToUtf8(FromUtf8(out));
}

}  // namespace cefimpl
