// The resource provider for the operator's site: addresses below its prefix
// are taken and passed on to the next provider, others are declined.
#include "BrowserManager/BinaryResourceProvider.h"

#include <gtest/gtest.h>

namespace {

// A plain navigation request to an address.
class AddressRequest : public CefRequest {
public:
    explicit AddressRequest(std::string url) : url_(std::move(url)) {}
    bool IsReadOnly() override { return true; }
    CefString GetURL() override { return url_; }
    void SetURL(const CefString& url) override { url_ = url.ToString(); }
    CefString GetMethod() override { return "GET"; }
    void SetMethod(const CefString&) override {}
    CefString GetReferrerURL() override { return CefString(); }
    void GetHeaderMap(HeaderMap& headers) override { headers.clear(); }
    void SetHeaderMap(const HeaderMap&) override {}
    CefString GetHeaderByName(const CefString&) override { return CefString(); }
    void SetHeaderByName(const CefString&, const CefString&, bool) override {}
    CefRefPtr<CefPostData> GetPostData() override { return nullptr; }
    void SetPostData(CefRefPtr<CefPostData>) override {}
    int GetFlags() override { return 0; }
    void SetFlags(int) override {}
    ResourceType GetResourceType() override { return ResourceType(); }
    TransitionType GetTransitionType() override { return TT_LINK; }
    // The same id serves every request; the manager test finishes one request before it makes the
    // next, so two never overlap.
    uint64_t GetIdentifier() override { return 1; }

private:
    std::string url_;
};

// Replaces the resource manager's own request so that a provider can be driven directly: Continue
// and Stop only count their calls.
class RecordingRequest : public CefResourceManager::Request {
public:
    explicit RecordingRequest(std::string url) : url_(std::move(url)) {}
    CefString url() const override { return url_; }
    // Null here means the provider under test has to take the address from url().
    CefRefPtr<CefRequest> request() const override { return nullptr; }
    void Continue(CefRefPtr<CefResourceHandler> handler) override {
        ++continued;
        // Keeps only whether the last Continue brought a handler; a null one passes the request
        // on.
        handlerGiven = static_cast<bool>(handler);
    }
    void Stop() override { ++stopped; }

    int continued = 0;
    int stopped = 0;
    bool handlerGiven = false;

private:
    std::string url_;
};

TEST(BinaryResourceProviderTest, TakesOnlyAddressesBelowItsPrefix) {
    Browser::BinaryResourceProvider provider("https://platform.example.test/");
    // The prefix counts with its closing slash, its scheme and its letter case: the bare host
    // without the slash, the http address and the PLATFORM spelling are all declined.
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://platform.example.test/", true},
        {"https://platform.example.test/img/logo.png?x=1", true},
        {"https://platform.example.test", false},
        {"https://PLATFORM.example.test/a", false},
        {"https://other.example.test/a", false},
        {"http://platform.example.test/a", false},
        {"", false},
    };
    for (const Case& c : cases) {
        CefRefPtr<RecordingRequest> request = new RecordingRequest(c.url);
        EXPECT_EQ(c.taken, provider.OnRequest(request)) << c.url;
        // A taken request goes on to the next provider, without a handler of ours.
        EXPECT_EQ(c.taken ? 1 : 0, request->continued) << c.url;
        EXPECT_FALSE(request->handlerGiven);
        EXPECT_EQ(0, request->stopped);
        // Cancelling comes after the answer, for taken and declined requests alike; the counts are
        // checked before it, so only a crash would show here.
        provider.OnRequestCanceled(request);
    }
    // A null request is declined, not dereferenced.
    EXPECT_FALSE(provider.OnRequest(nullptr));
}

TEST(BinaryResourceProviderTest, RequestsStillReachTheNextProvider) {
    // In a resource manager the request ends with the provider after ours.
    class Last : public CefResourceManager::Provider {
    public:
        // The counter lives in the test and is reached by pointer, because the resource manager
        // takes ownership of the provider.
        explicit Last(int* seen) : seen_(seen) {}
        bool OnRequest(CefRefPtr<CefResourceManager::Request> request) override {
            ++*seen_;
            request->Continue(nullptr);
            return true;
        }

    private:
        int* seen_;
    };
    int seen = 0;
    CefRefPtr<CefResourceManager> manager = new CefResourceManager();
    // Providers run in ascending order, so 100 comes before 200 and Last sees only what the first
    // one lets through.
    manager->AddProvider(new Browser::BinaryResourceProvider("https://platform.example.test/"), 100, "binary");
    manager->AddProvider(new Last(&seen), 200, "last");
    for (const char* url : {"https://platform.example.test/page", "https://elsewhere.test/"}) {
        CefRefPtr<CefRequest> request = new AddressRequest(url);
        // The first address takes the provider's Continue path and the second its declining path;
        // both must reach Last, which makes the final count 2. RV_CONTINUE shows that the request
        // was settled within the call.
        EXPECT_EQ(RV_CONTINUE, manager->OnBeforeResourceLoad(nullptr, nullptr, request, nullptr)) << url;
        EXPECT_EQ(nullptr, manager->GetResourceHandler(nullptr, nullptr, request)) << url;
    }
    EXPECT_EQ(2, seen);
}

}  // namespace
