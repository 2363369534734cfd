// Small engine objects: requests, callbacks, certificate information, drag
// data, menu models and context-menu parameters.
#include "Browser.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace cefimpl {

namespace {

// Atomic because requests may be created on several threads at once; the ids stay unique within
// the process.
std::atomic<uint64_t> g_nextRequestId{1};

// The mutex guards the URL, method, headers and body. Type and transition are set by MakeRequest
// before anyone else holds the object and have no setters, so they are read without it. Two calls
// in a row are two separate looks at the request, not one snapshot.
class RequestImpl : public CefRequest {
public:
    bool IsReadOnly() override { return false; }
    CefString GetURL() override { std::lock_guard l(m_mutex); return m_url; }
    void SetURL(const CefString& url) override { std::lock_guard l(m_mutex); m_url = url; }
    CefString GetMethod() override { std::lock_guard l(m_mutex); return m_method; }
    void SetMethod(const CefString& method) override { std::lock_guard l(m_mutex); m_method = method; }
    CefString GetReferrerURL() override { return CefString(); }
    void GetHeaderMap(HeaderMap& headerMap) override { std::lock_guard l(m_mutex); headerMap = m_headers; }
    void SetHeaderMap(const HeaderMap& headerMap) override { std::lock_guard l(m_mutex); m_headers = headerMap; }
    // Ignores case and returns the first match in map order. A missing header and one with an
    // empty value look the same to the caller.
    CefString GetHeaderByName(const CefString& name) override {
        std::lock_guard l(m_mutex);
        for (auto& [k, v] : m_headers) {
            if (LowerW(k) == LowerW(name)) return v;
        }
        return CefString();
    }
    // Without `overwrite` a header that is already there stays as it is. With it the old entry is
    // erased and a new one added, so the new spelling of the name counts too: setting
    // "Content-Type" replaces "content-type".
    void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override {
        std::lock_guard l(m_mutex);
        for (auto it = m_headers.begin(); it != m_headers.end(); ++it) {
            if (LowerW(it->first) == LowerW(name)) {
                if (!overwrite) return;
                m_headers.erase(it);
                break;
            }
        }
        m_headers.emplace(name, value);
    }
    // Hands out the request's own body object: changes the caller makes to it show up in this
    // request. CopyRequestParts makes a separate one.
    CefRefPtr<CefPostData> GetPostData() override { std::lock_guard l(m_mutex); return m_postData; }
    void SetPostData(CefRefPtr<CefPostData> postData) override { std::lock_guard l(m_mutex); m_postData = postData; }
    int GetFlags() override { return m_flags; }
    void SetFlags(int flags) override { m_flags = flags; }
    ResourceType GetResourceType() override { return m_type; }
    TransitionType GetTransitionType() override { return m_transition; }
    uint64_t GetIdentifier() override { return m_id; }

    std::mutex m_mutex;
    CefString m_url;
    CefString m_method = "GET";
    HeaderMap m_headers;
    CefRefPtr<CefPostData> m_postData;
    std::atomic<int> m_flags{0};
    ResourceType m_type = RT_MAIN_FRAME;
    TransitionType m_transition = TT_EXPLICIT;
    uint64_t m_id = g_nextRequestId++;
};

// An optional string tells two states apart: no content at all (PDE_TYPE_EMPTY) and content that
// happens to be zero bytes long (PDE_TYPE_BYTES).
class PostDataElementImpl : public CefPostDataElement {
public:
    bool IsReadOnly() override { return false; }
    void SetToEmpty() override { std::lock_guard l(m_mutex); m_bytes.reset(); }
    void SetToBytes(size_t size, const void* bytes) override {
        std::lock_guard l(m_mutex);
        // Keeps its own copy of the bytes. A null pointer gives zero bytes whatever `size` says,
        // and the type is still PDE_TYPE_BYTES.
        m_bytes = bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
    }
    cef_postdataelement_type_t GetType() override {
        std::lock_guard l(m_mutex);
        return m_bytes ? PDE_TYPE_BYTES : PDE_TYPE_EMPTY;
    }
    size_t GetBytesCount() override { std::lock_guard l(m_mutex); return m_bytes ? m_bytes->size() : 0; }
    // Copies from the start, at most `size` bytes, and returns how many: with 10 bytes stored and
    // room for 4, the first 4 are copied and 4 is returned.
    size_t GetBytes(size_t size, void* bytes) override {
        std::lock_guard l(m_mutex);
        if (!m_bytes || !bytes) return 0;
        const size_t n = std::min(size, m_bytes->size());
        std::memcpy(bytes, m_bytes->data(), n);
        return n;
    }

private:
    std::mutex m_mutex;
    std::optional<std::string> m_bytes;
};

// A list of elements whose order is the order of the body. Elements are compared by identity, not
// by their bytes.
class PostDataImpl : public CefPostData {
public:
    bool IsReadOnly() override { return false; }
    size_t GetElementCount() override { std::lock_guard l(m_mutex); return m_elements.size(); }
    // The list is a copy but the elements in it are shared, so changing one changes this body.
    void GetElements(ElementVector& elements) override { std::lock_guard l(m_mutex); elements = m_elements; }
    bool RemoveElement(CefRefPtr<CefPostDataElement> element) override {
        std::lock_guard l(m_mutex);
        auto it = std::find(m_elements.begin(), m_elements.end(), element);
        if (it == m_elements.end()) return false;
        m_elements.erase(it);
        return true;
    }
    // Refuses null and an object that is already in the list. Two different elements with equal
    // bytes are both accepted.
    bool AddElement(CefRefPtr<CefPostDataElement> element) override {
        if (!element) return false;
        std::lock_guard l(m_mutex);
        if (std::find(m_elements.begin(), m_elements.end(), element) != m_elements.end()) return false;
        m_elements.push_back(element);
        return true;
    }
    void RemoveElements() override { std::lock_guard l(m_mutex); m_elements.clear(); }

private:
    std::mutex m_mutex;
    ElementVector m_elements;
};

// Runs `done` once on the UI thread: Continue (true), Cancel or release
// without an answer (false).
class CallbackImpl : public CefCallback {
public:
    explicit CallbackImpl(std::function<void(bool)> done) : m_done(std::move(done)) {}
    // Dropping the last reference counts as a refusal, so whoever waits for the answer is not left
    // hanging. After Continue or Cancel this does nothing.
    ~CallbackImpl() override { Answer(false); }
    void Continue() override { Answer(true); }
    void Cancel() override { Answer(false); }

private:
    void Answer(bool proceed) {
        // The exchange lets the first answer through and stops later ones, even from two threads
        // at once: Continue followed by Cancel delivers true alone.
        if (m_answered.exchange(true)) return;
        // The posted work gets its own copy, because this object may already be in its destructor
        // when it runs.
        auto done = m_done;
        RunOnUi([done, proceed] { done(proceed); });
    }
    std::function<void(bool)> m_done;
    std::atomic<bool> m_answered{false};
};

class SslInfoImpl : public CefSSLInfo {
public:
    SslInfoImpl(int code, const std::string& text) : m_code(code), m_text(text) {}
    // A code that is not listed is reported as CERT_STATUS_INVALID, so the result names a
    // certificate problem for any code passed in.
    cef_cert_status_t GetCertStatus() override {
        switch (m_code) {
            case ERR_CERT_COMMON_NAME_INVALID: return CERT_STATUS_COMMON_NAME_INVALID;
            case ERR_CERT_DATE_INVALID: return CERT_STATUS_DATE_INVALID;
            case ERR_CERT_AUTHORITY_INVALID: return CERT_STATUS_AUTHORITY_INVALID;
            case ERR_CERT_REVOKED: return CERT_STATUS_REVOKED;
            default: return CERT_STATUS_INVALID;
        }
    }
    // There is no certificate object to give, so callers have to be ready for null.
    CefRefPtr<CefX509Certificate> GetX509Certificate() override { return nullptr; }
    CefString GetErrorText() override { return m_text; }

private:
    int m_code;
    std::string m_text;
};

// What is being dragged follows from which texts are set, not from a stored kind. A link goes
// before a fragment: with both set, IsLink is true and IsFragment is false.
class DragDataImpl : public CefDragData {
public:
    bool IsReadOnly() override { return false; }
    bool IsLink() override { std::lock_guard l(m_mutex); return !m_link.empty(); }
    bool IsFragment() override { std::lock_guard l(m_mutex); return m_link.empty() && !m_fragment.empty(); }
    bool IsFile() override { return false; }
    CefString GetLinkURL() override { std::lock_guard l(m_mutex); return m_link; }
    CefString GetLinkTitle() override { std::lock_guard l(m_mutex); return m_title; }
    CefString GetFragmentText() override { std::lock_guard l(m_mutex); return m_fragment; }
    CefString GetFileName() override { return CefString(); }
    void SetLinkURL(const CefString& url) override { std::lock_guard l(m_mutex); m_link = url; }
    void SetLinkTitle(const CefString& title) override { std::lock_guard l(m_mutex); m_title = title; }
    void SetFragmentText(const CefString& text) override { std::lock_guard l(m_mutex); m_fragment = text; }

private:
    std::mutex m_mutex;
    CefString m_link, m_title, m_fragment;
};

}  // namespace

// Writes the fields without the lock, since nobody else can hold the new object yet. The method
// stays "GET" until it is changed.
CefRefPtr<CefRequest> MakeRequest(const std::string& url, TransitionType transition, ResourceType type) {
    CefRefPtr<RequestImpl> r = new RequestImpl();
    r->m_url = url;
    r->m_transition = transition;
    r->m_type = type;
    return r.get();
}

// Takes the method, headers and body as they are now. The URL is not among them, so the caller has
// to carry it over itself. A null request gives a FetchRequest with its defaults.
FetchRequest FetchRequestOf(CefRefPtr<CefRequest> request) {
    FetchRequest out;
    if (!request) return out;
    std::string method = request->GetMethod().ToString();
    // "post" becomes "POST". The cast to unsigned char is needed because toupper is undefined for
    // negative values, which bytes above 127 would be where char is signed.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.method = method.empty() ? "GET" : method;
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    for (auto& [name, value] : headers) out.headers.emplace_back(name.ToString(), value.ToString());
    if (CefRefPtr<CefPostData> postData = request->GetPostData()) {
        CefPostData::ElementVector elements;
        postData->GetElements(elements);
        for (auto& element : elements) {
            if (!element) continue;
            const size_t size = element->GetBytesCount();
            if (size == 0) continue;
            const size_t start = out.body.size();
            out.body.resize(start + size);
            // The element may have become shorter since its size was asked, so the body is cut to
            // what was really copied. With 10 bytes so far and 5 announced it grows to 15; if 3
            // arrive it ends at 13, without stray zero bytes.
            out.body.resize(start + element->GetBytes(size, out.body.data() + start));
        }
    }
    return out;
}

// Copies the method, headers and body and leaves the URL and flags of `to` alone. If either
// request is null nothing happens.
void CopyRequestParts(CefRefPtr<CefRequest> from, CefRefPtr<CefRequest> to) {
    if (!from || !to) return;
    to->SetMethod(from->GetMethod());
    CefRequest::HeaderMap headers;
    from->GetHeaderMap(headers);
    to->SetHeaderMap(headers);
    // Stays null when the source has no body, and setting it below then removes a body that `to`
    // had before.
    CefRefPtr<CefPostData> body;
    if (CefRefPtr<CefPostData> source = from->GetPostData()) {
        // The bytes as they are now: the caller may change its objects later.
        body = CefPostData::Create();
        CefPostData::ElementVector elements;
        source->GetElements(elements);
        for (auto& element : elements) {
            if (!element) continue;
            std::string bytes(element->GetBytesCount(), '\0');
            // Cut to the number of bytes really read, in case the element shrank after its size
            // was asked.
            bytes.resize(element->GetBytes(bytes.size(), bytes.data()));
            CefRefPtr<CefPostDataElement> copy = CefPostDataElement::Create();
            // An empty element becomes one of type bytes with length zero; it adds nothing to the
            // body either way.
            copy->SetToBytes(bytes.size(), bytes.data());
            body->AddElement(copy);
        }
    }
    to->SetPostData(body);
}

// `done` must be callable: an empty function would throw when the answer is delivered.
CefRefPtr<CefCallback> MakeCallback(std::function<void(bool proceed)> done) { return new CallbackImpl(std::move(done)); }

CefRefPtr<CefSSLInfo> MakeSslInfo(int code, const std::string& text) { return new SslInfoImpl(code, text); }

// Items are pairs of command id and label, and a separator is an item with id -1 and no label. Ids
// are not checked for duplicates; lookups by id find the first one.
class MenuModelImpl : public CefMenuModel {
public:
    bool Clear() override { std::lock_guard l(m_mutex); m_items.clear(); return true; }
    size_t GetCount() override { std::lock_guard l(m_mutex); return m_items.size(); }
    bool AddSeparator() override { std::lock_guard l(m_mutex); m_items.push_back({-1, CefString()}); return true; }
    bool AddItem(int commandId, const CefString& label) override {
        std::lock_guard l(m_mutex);
        m_items.push_back({commandId, label});
        return true;
    }
    // Removes the first match and leaves later items with the same id. Passing -1 takes out the
    // first separator.
    bool Remove(int commandId) override {
        std::lock_guard l(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->first == commandId) {
                m_items.erase(it);
                return true;
            }
        }
        return false;
    }
    // Returns -1 for a separator as well as for an index past the end; compare the index with
    // GetCount to tell them apart.
    int GetCommandIdAt(size_t index) override {
        std::lock_guard l(m_mutex);
        return index < m_items.size() ? m_items[index].first : -1;
    }
    CefString GetLabelAt(size_t index) override {
        std::lock_guard l(m_mutex);
        return index < m_items.size() ? m_items[index].second : CefString();
    }
    // Returns the first position with this id, or -1 when there is none. Positions shift when an
    // item before them is removed, so they should not be kept.
    int GetIndexOf(int commandId) override {
        std::lock_guard l(m_mutex);
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].first == commandId) return static_cast<int>(i);
        }
        return -1;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, CefString>> m_items;
};

// Set once in the constructor and never changed, which is why it needs no lock, unlike the menu
// model.
class ContextMenuParamsImpl : public CefContextMenuParams {
public:
    ContextMenuParamsImpl(int x, int y, const std::string& link, const std::string& page)
        : m_x(x), m_y(y), m_link(link), m_page(page) {}
    int GetXCoord() override { return m_x; }
    int GetYCoord() override { return m_y; }
    // The page flag is always set, and the link flag joins it when the click was on a link, so
    // callers should test bits and not compare the whole value.
    int GetTypeFlags() override { return CM_TYPEFLAG_PAGE | (m_link.empty() ? 0 : CM_TYPEFLAG_LINK); }
    CefString GetLinkUrl() override { return m_link; }
    CefString GetPageUrl() override { return m_page; }
    CefString GetFrameUrl() override { return m_page; }
    CefString GetSelectionText() override { return CefString(); }
    bool IsEditable() override { return false; }

private:
    int m_x, m_y;
    std::string m_link, m_page;
};

CefRefPtr<CefMenuModel> MakeMenuModel() { return new MenuModelImpl(); }
CefRefPtr<CefContextMenuParams> MakeContextMenuParams(int x, int y, const std::string& link, const std::string& page) {
    return new ContextMenuParamsImpl(x, y, link, page);
}

}  // namespace cefimpl

CefRefPtr<CefDragData> CefDragData::Create() { return new cefimpl::DragDataImpl(); }

CefRefPtr<CefPostData> CefPostData::Create() { return new cefimpl::PostDataImpl(); }
CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new cefimpl::PostDataElementImpl(); }
// Type and transition have no setters, so a request made here keeps these two values; the rest is
// filled in through the setters.
CefRefPtr<CefRequest> CefRequest::Create() { return cefimpl::MakeRequest(std::string(), TT_EXPLICIT, RT_MAIN_FRAME); }
