/*
 * Turns the headers, parameters, limits and flags gathered on a client into HTTP requests that
 * libcurl carries out, and hands each reply back as a response object. Every request copies the
 * current settings into a TransferSetup, adds a checked address and a body or query, and starts a
 * Transfer that the response then shares. Get and the two one-call posts return once the reply's
 * headers are in. A stepwise post needs BeginPost first, then Proceed until it yields the
 * response. The cancel state is shared by these requests and is the only state under a lock.
 */
#include "CHttpClientCore.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "Transfer.h"
#include "httpclientexception.h"
#include "wininet.h"

namespace Ryeol {

using detail::CancelState;
using detail::Transfer;
using detail::TransferSetup;
using jov::text::EqualsNoCase;

namespace {

constexpr DWORD kDefaultConnectMs = 30000;
constexpr DWORD kDefaultReceiveMs = 30000;

// Takes an unsigned char so that bytes of 0x80 and up compare as large values and are refused.
// Blank and colon are not in the list either, so a header name cannot end early in the line that
// Setup builds.
bool IsTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

[[noreturn]] void Invalid(const char* message) {
    throw httpclientexception(HTTPCLIENT_ERROR_INVALID_ARGUMENT, message);
}

// Owns the parsed address, so that it is freed on every way out of BuildUrl, which leaves by
// exception at several points.
struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
};

// A part that is absent and a failed lookup both come back as empty text. The characters belong to
// curl and must go back through curl_free, hence the copy first.
std::string GetPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::string();
    std::string result(text);
    curl_free(text);
    return result;
}

// The address as curl will use it, with `query` appended to its own query.
// Only http and https addresses with a host are accepted.
std::string BuildUrl(const std::string& address, const std::string& query) {
    UrlHandle handle;
    if (handle.url == nullptr) throw httpclientexception(HTTPCLIENT_ERROR_TRANSFER, "cannot parse the address");
    // With flags 0 curl guesses no scheme, so an address such as "host/path" fails here.
    if (address.empty() || curl_url_set(handle.url, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        throw httpclientexception(HTTPCLIENT_ERROR_INVALID_URL, "the address is not a valid URL");
    }
    std::string scheme = GetPart(handle.url, CURLUPART_SCHEME);
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
        throw httpclientexception(HTTPCLIENT_ERROR_INVALID_URL, "only http and https addresses are supported");
    }
    if (GetPart(handle.url, CURLUPART_HOST).empty()) {
        throw httpclientexception(HTTPCLIENT_ERROR_INVALID_URL, "the address has no host");
    }
    // The parsed form served only for checking: the caller's own text is returned, not one put
    // together again by curl.
    if (query.empty()) return address;
    // Appended by hand: curl's URL parser would rewrite the caller's
    // percent-encoding, and a signed query must go out byte for byte.
    std::string full = address.substr(0, address.find('#'));
    // The fragment is already cut off, since a query placed behind it would not be sent. The
    // joining character depends on what is left: "/p" gets "?", "/p?a=1" gets "&", while "/p?" and
    // "/p?a=1&" take the query directly. So "/p?a=1#top" with "b=2" ends as "/p?a=1&b=2".
    size_t mark = full.find('?');
    if (mark == std::string::npos) {
        full += '?';
    } else if (mark + 1 != full.size() && full.back() != '&') {
        full += '&';
    }
    full += query;
    return full;
}

}  // namespace

struct CHttpClientCore::Impl {
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> params;
    DWORD connectMs = kDefaultConnectMs;
    DWORD receiveMs = kDefaultReceiveMs;
    DWORD totalMs = kDefaultTotalMs;
    DWORD lowSpeedBytes = kDefaultLowSpeedBytes;
    DWORD lowSpeedWindowMs = kDefaultLowSpeedWindowMs;
    std::string caFile;
    std::string userAgent;
    std::shared_ptr<Transfer> post;  // between BeginPost and the response
    // Outlives `post`, so Query can still report the final counts after the post has ended or
    // failed.
    CHttpPostStat lastPost;

    mutable std::mutex cancelMutex;
    std::shared_ptr<CancelState> cancel = std::make_shared<CancelState>();  // guarded by cancelMutex

    // Returns a shared copy, so the caller can use the state after the lock is released, even if
    // ResetCancel swaps in a new one meanwhile.
    std::shared_ptr<CancelState> CurrentCancel() const {
        std::lock_guard lock(cancelMutex);
        return cancel;
    }

    bool HasHeader(std::string_view name) const {
        for (const auto& header : headers) {
            if (EqualsNoCase(header.first, name)) return true;
        }
        return false;
    }

    // Builds the part common to all requests; the caller still has to fill in the address and, for
    // a post, the body. Default headers are added only where the caller has set none of that name,
    // so a caller's own Content-Type or Cache-Control wins.
    TransferSetup Setup(bool isPost, DWORD flags) const {
        TransferSetup setup;
        setup.post = isPost;
        setup.flags = flags;
        setup.connectMs = connectMs;
        setup.receiveMs = receiveMs;
        setup.totalMs = totalMs;
        setup.lowSpeedBytes = lowSpeedBytes;
        setup.lowSpeedWindowMs = lowSpeedWindowMs;
        setup.caFile = caFile;
        setup.userAgent = userAgent;
        for (const auto& [name, value] : headers) {
            // "Name;" is curl's way to send a header with an empty value.
            setup.headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
        }
        if (flags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE)) {
            if (!HasHeader("Pragma")) setup.headerLines.push_back("Pragma: no-cache");
            if (!HasHeader("Cache-Control")) setup.headerLines.push_back("Cache-Control: no-cache");
        }
        if (isPost) {
            if (!HasHeader("Content-Type")) {
                setup.headerLines.push_back("Content-Type: application/x-www-form-urlencoded");
            }
            // No "Expect: 100-continue" round trip before the body.
            if (!HasHeader("Expect")) setup.headerLines.push_back("Expect:");
        }
        return setup;
    }
};

CHttpClientCore::CHttpClientCore() : m_impl(std::make_unique<Impl>()) {}

CHttpClientCore::~CHttpClientCore() = default;

// Appends without replacing, so adding a name twice sends two lines. Nothing is stored when a
// check throws.
void CHttpClientCore::AddHeader(const std::string& name, const std::string& value) {
    if (name.empty()) Invalid("a header needs a name");
    for (unsigned char c : name) {
        if (!IsTokenChar(c)) Invalid("a header name holds a character that is not allowed");
    }
    for (unsigned char c : value) {
        // This covers CR and LF, which would otherwise let a value start a header line of its own.
        // Tab is allowed, and so are UTF-8 bytes, thanks to the unsigned type.
        if ((c < 0x20 && c != '\t') || c == 0x7F) Invalid("a header value holds a control character");
    }
    m_impl->headers.emplace_back(name, value);
}

void CHttpClientCore::RemoveHeader(std::string_view name) {
    auto& headers = m_impl->headers;
    std::erase_if(headers, [&](const auto& header) { return EqualsNoCase(header.first, name); });
}

void CHttpClientCore::ClearHeader() { m_impl->headers.clear(); }

size_t CHttpClientCore::HeaderCount() const { return m_impl->headers.size(); }

void CHttpClientCore::AddEncodedParam(const std::string& name, const std::string& value) {
    if (name.empty()) Invalid("a parameter needs a name");
    auto check = [](const std::string& text) {
        for (unsigned char c : text) {
            // A raw "&" would split the parameter in two and "#" would end the query of a GET. "%"
            // and "+" pass, because the text is stored as already encoded and is not encoded
            // again.
            if (c <= 0x20 || c >= 0x7F || c == '&' || c == '#') Invalid("an encoded parameter is not form encoded");
        }
    };
    check(name);
    check(value);
    m_impl->params.emplace_back(name, value);
}

void CHttpClientCore::ClearParam() { m_impl->params.clear(); }

size_t CHttpClientCore::ParamCount() const { return m_impl->params.size(); }

// Joins in the order added and keeps duplicates; an empty value still gets its sign, as in
// "a=1&b=". The parameters stay stored, so the next request sends them again unless ClearParam is
// called.
std::string CHttpClientCore::EncodedParams() const {
    std::string text;
    for (const auto& [name, value] : m_impl->params) {
        if (!text.empty()) text += '&';
        text += name;
        text += '=';
        text += value;
    }
    return text;
}

void CHttpClientCore::SetConnectTimeout(DWORD ms) { m_impl->connectMs = ms; }
void CHttpClientCore::SetReceiveTimeout(DWORD ms) { m_impl->receiveMs = ms; }
void CHttpClientCore::SetTotalTimeout(DWORD ms) { m_impl->totalMs = ms; }
DWORD CHttpClientCore::GetConnectTimeout() const { return m_impl->connectMs; }
DWORD CHttpClientCore::GetReceiveTimeout() const { return m_impl->receiveMs; }
DWORD CHttpClientCore::GetTotalTimeout() const { return m_impl->totalMs; }
void CHttpClientCore::SetLowSpeedLimit(DWORD bytesPerSecond, DWORD windowMs) {
    m_impl->lowSpeedBytes = bytesPerSecond;
    m_impl->lowSpeedWindowMs = windowMs;
}
DWORD CHttpClientCore::GetLowSpeedBytes() const { return m_impl->lowSpeedBytes; }
DWORD CHttpClientCore::GetLowSpeedWindow() const { return m_impl->lowSpeedWindowMs; }
void CHttpClientCore::SetCaFile(const std::string& path) { m_impl->caFile = path; }
void CHttpClientCore::SetUserAgent(const std::string& agent) {
    for (unsigned char c : agent) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) Invalid("the user agent holds a control character");
    }
    m_impl->userAgent = agent;
}

CHttpResponseCore CHttpClientCore::Get(const std::string& url, DWORD flags) {
    TransferSetup setup = m_impl->Setup(false, flags);
    setup.url = BuildUrl(url, EncodedParams());
    auto transfer = std::make_shared<Transfer>(m_impl->CurrentCancel(), std::move(setup));
    transfer->WaitForHeaders();
    return CHttpResponseCore(std::move(transfer));
}

CHttpResponseCore CHttpClientCore::Post(const std::string& url, DWORD flags) {
    TransferSetup setup = m_impl->Setup(true, flags);
    setup.url = BuildUrl(url, std::string());
    setup.body = EncodedParams();
    auto transfer = std::make_shared<Transfer>(m_impl->CurrentCancel(), std::move(setup));
    transfer->WaitForHeaders();
    return CHttpResponseCore(std::move(transfer));
}

// The body goes out as given and the stored parameters are not used. Unless the caller has added a
// Content-Type header, it is still labelled as form data.
CHttpResponseCore CHttpClientCore::PostBody(const std::string& url, const std::string& body, DWORD flags) {
    TransferSetup setup = m_impl->Setup(true, flags);
    setup.url = BuildUrl(url, std::string());
    setup.body = body;
    auto transfer = std::make_shared<Transfer>(m_impl->CurrentCancel(), std::move(setup));
    transfer->WaitForHeaders();
    return CHttpResponseCore(std::move(transfer));
}

void CHttpClientCore::BeginPost(const std::string& url, DWORD flags) {
    if (m_impl->post) throw httpclientexception(HTTPCLIENT_ERROR_INVALID_STATE, "a post is already in progress");
    TransferSetup setup = m_impl->Setup(true, flags);
    setup.url = BuildUrl(url, std::string());
    setup.body = EncodedParams();
    setup.paced = true;
    // Setup, address check and construction may all throw, and they come before the progress is
    // reset. A failed start therefore leaves no post in progress and the previous figures intact.
    m_impl->post = std::make_shared<Transfer>(m_impl->CurrentCancel(), std::move(setup));
    m_impl->lastPost = CHttpPostStat{};
    m_impl->lastPost.m_active = TRUE;
    m_impl->lastPost.m_total = m_impl->post->BodySize();
}

// Returns nothing while the post is unfinished, and the caller calls again; the response comes out
// exactly once, after which a new BeginPost is possible.
std::optional<CHttpResponseCore> CHttpClientCore::Proceed(DWORD bytes) {
    if (!m_impl->post) throw httpclientexception(HTTPCLIENT_ERROR_INVALID_STATE, "no post in progress");
    bool ready = false;
    try {
        ready = m_impl->post->Proceed(bytes);
    } catch (...) {
        // The count must be read before the transfer is let go. Dropping it here lets the client
        // begin another post after a failure.
        m_impl->lastPost.m_posted = m_impl->post->BodySent();
        m_impl->lastPost.m_active = FALSE;
        m_impl->post.reset();
        throw;
    }
    m_impl->lastPost.m_posted = m_impl->post->BodySent();
    if (!ready) return std::nullopt;
    m_impl->lastPost.m_active = FALSE;
    std::shared_ptr<Transfer> transfer = std::move(m_impl->post);
    m_impl->post.reset();
    return CHttpResponseCore(std::move(transfer));
}

void CHttpClientCore::Query(CHttpPostStat& stat) const { stat = m_impl->lastPost; }

// Requests made after this are given the same state until ResetCancel replaces it.
void CHttpClientCore::Cancel() { m_impl->CurrentCancel()->Cancel(); }

bool CHttpClientCore::IsCancelled() const { return m_impl->CurrentCancel()->IsCancelled(); }

// Puts a new state in place instead of clearing the old one, so a transfer created earlier is not
// revived by the reset.
void CHttpClientCore::ResetCancel() {
    std::lock_guard lock(m_impl->cancelMutex);
    m_impl->cancel = std::make_shared<CancelState>();
}

}  // namespace Ryeol
