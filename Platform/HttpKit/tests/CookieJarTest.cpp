// The cookie jar: which cookies are taken, which requests carry them, in
// which order, and how they expire.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CCookieJar.h"

namespace {

using jov::http::CCookieJar;
using jov::http::CookieData;

constexpr int64_t kNow = 1700000000;   // 2023-11-14T22:13:20Z

// The jar takes its time from `now` instead of the system clock, so a test moves time by assigning
// to it and can check expiry to the second.
class CookieJarTest : public ::testing::Test {
protected:
    void SetUp() override {
        jar.SetClock([this] { return now.load(); });
    }
    // Atomic because the thread test lets several threads read the clock at once. Declared before
    // the jar, so it is still there while the jar, whose clock refers to it, is destroyed.
    std::atomic<int64_t> now{kNow};
    CCookieJar jar;
};

// One row: a cookie set from one address, then a request to another. The two results are separate
// because a cookie can be accepted and still not be sent, for instance when it belongs to another
// host or has Max-Age=0.
struct MatchCase {
    const char* setUrl;
    const char* setCookie;
    const char* requestUrl;
    bool accepted;
    bool sent;
};

// The test framework prints a failing row through this operator, so the message shows both
// addresses and the cookie. It has to stay in the namespace of MatchCase to be found.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << c.setUrl << " | " << c.setCookie << " -> " << c.requestUrl;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CookieMatchTest : public CookieJarTest, public ::testing::WithParamInterface<MatchCase> {};

// Each row runs on a new fixture and so on an empty jar; rows cannot influence each other and may
// be added in any order.
TEST_P(CookieMatchTest, SetThenRequest) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(c.accepted, jar.SetFromHeader(c.setUrl, c.setCookie));
    // Cookies that are sent are all named a with the value 1, so one fixed header serves the whole
    // table. Comparing the full header also shows that attributes and surrounding blanks are not
    // sent along.
    EXPECT_EQ(c.sent ? "a=1" : "", jar.CookieHeaderFor(c.requestUrl));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CookieMatchTest,
    ::testing::Values(
        // host-only: no Domain attribute
        MatchCase{"http://example.com/", "a=1", "http://example.com/x", true, true},
        MatchCase{"http://example.com/", "a=1", "http://EXAMPLE.Com/", true, true},
        MatchCase{"http://example.com/", "a=1", "http://www.example.com/", true, false},
        MatchCase{"http://www.example.com/", "a=1", "http://example.com/", true, false},
        MatchCase{"http://example.com:8080/", "a=1", "https://example.com/", true, true},   // ports do not matter
        MatchCase{"http://user:pw@example.com/", "a=1", "http://example.com/", true, true},
        // domain cookies
        MatchCase{"http://www.example.com/", "a=1; Domain=example.com", "http://example.com/", true, true},
        MatchCase{"http://www.example.com/", "a=1; Domain=example.com", "http://a.b.example.com/", true, true},
        MatchCase{"http://www.example.com/", "a=1; domain=.EXAMPLE.com", "http://x.example.com/", true, true},
        MatchCase{"http://www.example.com/", "a=1; Domain=example.com", "http://notexample.com/", true, false},
        MatchCase{"http://www.example.com/", "a=1; Domain=example.com", "http://example.com.evil.org/", true,
                  false},
        MatchCase{"http://example.com/", "a=1; Domain=", "http://example.com/", true, true},   // empty: ignored
        MatchCase{"http://example.com/", "a=1; Domain=", "http://www.example.com/", true, false},
        // a domain that does not cover the setting host is refused
        MatchCase{"http://example.com/", "a=1; Domain=other.com", "http://other.com/", false, false},
        MatchCase{"http://example.com/", "a=1; Domain=www.example.com", "http://www.example.com/", false, false},
        MatchCase{"http://badexample.com/", "a=1; Domain=example.com", "http://example.com/", false, false},
        // IP addresses are only covered by themselves
        MatchCase{"http://127.0.0.1:5000/", "a=1; Domain=127.0.0.1", "http://127.0.0.1:6000/", true, true},
        MatchCase{"http://127.0.0.1/", "a=1; Domain=0.0.1", "http://127.0.0.1/", false, false},
        MatchCase{"http://[::1]:80/", "a=1", "http://[::1]/", true, true},
        // a whole top-level domain (a single label) only for that very host
        MatchCase{"https://pay.provider.com/", "a=1; Domain=com", "https://www.operator.com/", false, false},
        MatchCase{"http://www.example.com/", "a=1; Domain=.COM", "http://example.com/", false, false},
        MatchCase{"http://localhost:8080/", "a=1; Domain=localhost", "http://localhost/", true, true},
        MatchCase{"http://[::1]/", "a=1; Domain=::1", "http://[::1]/", true, true},
        // a public suffix, of a registry or a private one, is nobody's domain
        MatchCase{"http://evil.co.uk/", "a=1; Domain=co.uk", "http://operator.co.uk/", false, false},
        MatchCase{"http://evil.co.uk/", "a=1; Domain=.CO.UK", "http://evil.co.uk/", false, false},
        MatchCase{"https://evil.github.io/", "a=1; Domain=github.io", "https://operator.github.io/", false, false},
        MatchCase{"http://www.operator.co.uk/", "a=1; Domain=operator.co.uk", "http://operator.co.uk/", true, true},
        MatchCase{"https://operator.github.io/", "a=1; Domain=operator.github.io", "https://x.operator.github.io/",
                  true, true},
        // ... but the suffix as the host itself sets a cookie for that host only
        MatchCase{"http://co.uk/", "a=1; Domain=co.uk", "http://co.uk/", true, true},
        MatchCase{"http://co.uk/", "a=1; Domain=co.uk", "http://www.co.uk/", true, false},
        MatchCase{"http://localhost:8080/", "a=1; Domain=localhost", "http://sub.localhost/", true, false},
        // paths
        MatchCase{"http://h/", "a=1; Path=/docs", "http://h/docs", true, true},
        MatchCase{"http://h/", "a=1; Path=/docs", "http://h/docs/", true, true},
        MatchCase{"http://h/", "a=1; Path=/docs", "http://h/docs/web?q=1", true, true},
        MatchCase{"http://h/", "a=1; Path=/docs", "http://h/docsets", true, false},
        MatchCase{"http://h/", "a=1; Path=/docs", "http://h/", true, false},
        MatchCase{"http://h/", "a=1; Path=/docs/", "http://h/docs", true, false},
        MatchCase{"http://h/", "a=1; Path=/docs/", "http://h/docs/a", true, true},
        MatchCase{"http://h/", "a=1; Path=/Docs", "http://h/docs", true, false},   // paths are case sensitive
        // default path: the folder of the setting address
        MatchCase{"http://h/a/b/c.html", "a=1", "http://h/a/b/x", true, true},
        MatchCase{"http://h/a/b/c.html", "a=1", "http://h/a/b", true, true},
        MatchCase{"http://h/a/b/c.html", "a=1", "http://h/a/x", true, false},
        MatchCase{"http://h/page", "a=1", "http://h/other", true, true},
        MatchCase{"http://h/a/b/", "a=1; Path=relative", "http://h/a/b/x", true, true},
        MatchCase{"http://h/a/b/", "a=1; Path=relative", "http://h/relative", true, false},
        // secure cookies go over https only
        MatchCase{"https://h/", "a=1; Secure", "https://h/", true, true},
        MatchCase{"https://h/", "a=1; Secure", "http://h/", true, false},
        // and only an https address may set them
        MatchCase{"http://h/", "a=1; Secure", "https://h/", false, false},
        MatchCase{"http://127.0.0.1/", "a=1; Secure", "https://127.0.0.1/", false, false},
        // expiry
        MatchCase{"http://h/", "a=1; Max-Age=60", "http://h/", true, true},
        MatchCase{"http://h/", "a=1; Max-Age=0", "http://h/", true, false},
        MatchCase{"http://h/", "a=1; Max-Age=-5", "http://h/", true, false},
        MatchCase{"http://h/", "a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT", "http://h/", true, false},
        MatchCase{"http://h/", "a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "http://h/", true, true},
        MatchCase{"http://h/", "a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=0", "http://h/", true, false},
        MatchCase{"http://h/", "a=1; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT", "http://h/", true, false},
        MatchCase{"http://h/", "a=1; Max-Age=soon", "http://h/", true, true},       // ignored
        MatchCase{"http://h/", "a=1; Expires=tomorrow", "http://h/", true, true},   // ignored
        // blanks around name and value, unknown attributes
        MatchCase{"http://h/", "  a = 1 ; Foo=bar; HttpOnly", "http://h/", true, true},
        // malformed values and addresses
        MatchCase{"http://h/", "a", "http://h/", false, false},
        MatchCase{"http://h/", "=1", "http://h/", false, false},
        MatchCase{"http://h/", "", "http://h/", false, false},
        MatchCase{"http://h/", "a=1\r\nX-Injected: yes", "http://h/", false, false},
        MatchCase{"http://h/", "a=1; Path=/\n", "http://h/", false, false},
        MatchCase{"ftp://h/", "a=1", "http://h/", false, false},
        MatchCase{"h/", "a=1", "http://h/", false, false},
        MatchCase{"http:///path", "a=1", "http://h/", false, false},
        MatchCase{"http://h:port/", "a=1", "http://h/", false, false},
        MatchCase{"http://h/", "a=1", "ftp://h/", true, false}));

// The clock stands still here, so all four cookies are set in the same second. The order of root1
// and root2 must therefore follow the order in which they were set and cannot rest on the time
// alone.
TEST_F(CookieJarTest, OrderIsLongestPathFirstThenOldestFirst) {
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "root1=1; Path=/"));
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "deep=2; Path=/a/b"));
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "mid=3; Path=/a"));
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "root2=4; Path=/"));
    // The request path lies below all four cookie paths. /a/b is the longest, then /a, and the two
    // cookies on / follow in the order they were set.
    EXPECT_EQ("deep=2; mid=3; root1=1; root2=4", jar.CookieHeaderFor("http://h/a/b/c"));

    // Replacing a value keeps the cookie's age, so its place.
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "root1=5; Path=/"));
    // deep and mid are missing because their paths do not cover /.
    EXPECT_EQ("root1=5; root2=4", jar.CookieHeaderFor("http://h/"));

    // A request for exactly the cookie's own path counts as covered, so all four come back, as
    // records in the same order as in the header.
    std::vector<CookieData> cookies = jar.CookiesFor("http://h/a/b");
    // An assertion that stops the test, because the lines below index into the result.
    ASSERT_EQ(4u, cookies.size());
    EXPECT_EQ("deep", cookies[0].name);
    EXPECT_EQ("/a/b", cookies[0].path);
}

TEST_F(CookieJarTest, IdentityIsNameDomainAndPath) {
    // Three cookies named a: the first two differ in domain, the third from the first only in its
    // path.
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "a=host"));
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "a=dom; Domain=example.com"));
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "a=path; Path=/p"));
    // The cookie on /p leads by its longer path; the other two share / and keep the order in which
    // they were set.
    EXPECT_EQ("a=path; a=host; a=dom", jar.CookieHeaderFor("http://www.example.com/p"));
    EXPECT_EQ(3u, jar.All().size());

    // Max-Age=0 deletes only the cookie of the same name, domain and path.
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "a=x; Path=/p; Max-Age=0"));
    EXPECT_EQ("a=host; a=dom", jar.CookieHeaderFor("http://www.example.com/p"));
    // A domain cookie for the host's own name replaces a host-only one of that name.
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "a=both; Domain=www.example.com"));
    // The new cookie takes over the place of a=host, ahead of a=dom. Being host-only is therefore
    // no part of a cookie's identity.
    EXPECT_EQ("a=both; a=dom", jar.CookieHeaderFor("http://www.example.com/"));
    // The replacement carries a Domain attribute, so it now reaches subdomains, which a=host did
    // not.
    EXPECT_EQ("a=both; a=dom", jar.CookieHeaderFor("http://x.www.example.com/"));
}

TEST_F(CookieJarTest, CookiesExpireByTheClock) {
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "short=1; Max-Age=100"));
    ASSERT_TRUE(jar.SetFromHeader("http://h/", "session=2"));
    std::vector<CookieData> all = jar.All();
    ASSERT_EQ(2u, all.size());
    // Max-Age is stored as a point in time: 1700000000 + 100 = 1700000100.
    EXPECT_EQ(kNow + 100, all[0].expires);
    // Zero marks a cookie without an expiry time, which the clock never removes.
    EXPECT_EQ(0, all[1].expires);

    now = kNow + 99;
    EXPECT_EQ("short=1; session=2", jar.CookieHeaderFor("http://h/"));
    // The expiry second itself already counts as expired: the cookie is sent at +99 and gone at
    // +100.
    now = kNow + 100;
    EXPECT_EQ("session=2", jar.CookieHeaderFor("http://h/"));
    // All leaves out expired cookies as well, not just the request header.
    EXPECT_EQ(1u, jar.All().size());
}

// One spelling of a date and the Unix time it must give.
struct DateCase {
    const char* expires;
    int64_t unix;   // 0: not a date, the attribute is ignored
};

class CookieDateTest : public CookieJarTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(CookieDateTest, ExpiresAttribute) {
    // At the usual test time the 2015 dates would already be past and their cookies would not be
    // kept. From 0 even the row that gives 1 is still ahead.
    now = 0;   // keeps every date of the table in the future
    ASSERT_TRUE(jar.SetFromHeader("http://h/", std::string("a=1; Expires=") + GetParam().expires));
    std::vector<CookieData> all = jar.All();
    // The cookie is stored in the rows with a bad date too; only its expiry is lost.
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(GetParam().unix, all[0].expires);
}

// The first four rows spell one moment in different ways: weekday and zone may be missing, the
// year may have two digits, and single-digit time fields are accepted. Year 15 is read as 2015 and
// 70 as 1970. The refused rows check real calendar limits: 29 February exists in 2020 but not in
// 2015, and hour 24 is out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieDateTest,
    ::testing::Values(DateCase{"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
                      DateCase{"Wednesday, 21-Oct-15 07:28:00 GMT", 1445412480},   // two-digit year
                      DateCase{"Wed Oct 21 07:28:00 2015", 1445412480},            // asctime order
                      DateCase{"21 oct 2015 7:28:0", 1445412480},
                      DateCase{"Thu, 01-Jan-70 00:00:01 GMT", 1},
                      DateCase{"Sat, 29 Feb 2020 12:00:00 GMT", 1582977600},
                      DateCase{"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
                      DateCase{"Sun, 29 Feb 2015 12:00:00 GMT", 0},   // no such day
                      DateCase{"Wed, 32 Oct 2015 07:28:00 GMT", 0},
                      DateCase{"Wed, 21 Oct 2015 24:00:00 GMT", 0},
                      DateCase{"Wed, 21 Foo 2015 07:28:00 GMT", 0},
                      DateCase{"Wed, 21 Oct 07:28:00 GMT", 0},        // no year
                      DateCase{"Wed, 21 Oct 1600 07:28:00 GMT", 0},
                      DateCase{"", 0}));

TEST_F(CookieJarTest, SetByFields) {
    // Domain and path stay empty, so Set has to take both from the address.
    CookieData host{"a", "1"};
    ASSERT_TRUE(jar.Set("http://www.example.com/dir/page", host));
    // The fields after the path are secure, httpOnly and the expiry time. The domain is written
    // with a leading dot and a capital letter to show that it is normalized.
    CookieData domain{"b", "2", ".Example.com", "/", true, true, kNow + 10};
    ASSERT_TRUE(jar.Set("https://www.example.com/", domain));

    std::vector<CookieData> all = jar.All();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("www.example.com", all[0].domain);
    // No domain was given, so the cookie is bound to the exact host.
    EXPECT_TRUE(all[0].hostOnly);
    // The default path is the folder of /dir/page, without a slash at the end.
    EXPECT_EQ("/dir", all[0].path);
    EXPECT_EQ("example.com", all[1].domain);
    // A given domain makes the cookie reach subdomains, which the request to api.example.com below
    // relies on.
    EXPECT_FALSE(all[1].hostOnly);
    EXPECT_TRUE(all[1].secure);
    EXPECT_TRUE(all[1].httpOnly);
    EXPECT_EQ(kNow + 10, all[1].expires);
    EXPECT_EQ("b=2", jar.CookieHeaderFor("https://api.example.com/"));

    struct Refused {
        const char* url;
        CookieData cookie;
    };
    // Each entry breaks a rule for fields or addresses. Separators and line breaks matter most:
    // inside a name, value or path they could be read as another attribute or another header line.
    const Refused refused[] = {
        {"http://www.example.com/", {"", "1"}},
        {"http://www.example.com/", {"a;b", "1"}},
        {"http://www.example.com/", {"a=b", "1"}},
        {"http://www.example.com/", {"a b", "1"}},
        {"http://www.example.com/", {"a", "1\r\nSet-Cookie: x=y"}},
        {"http://www.example.com/", {"a", "1; Path=/x"}},
        {"http://www.example.com/", {"a", "1", "other.com"}},
        {"http://www.example.com/", {"a", "1", "", "/p;x"}},
        {"http://www.example.com/", {"a", "1", "com"}},                 // a top-level domain
        {"http://evil.co.uk/", {"a", "1", ".co.uk"}},                   // public suffixes
        {"https://evil.github.io/", {"a", "1", "github.io"}},
        {"http://www.example.com/", {"a", "1", "", "/", true}},         // Secure over http
        {"file:///etc/passwd", {"a", "1"}},
        {"", {"a", "1"}},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(jar.Set(r.url, r.cookie)) << r.url << " " << r.cookie.name << "=" << r.cookie.value;
    }
    // Still the two cookies from above, so a refused Set leaves nothing behind.
    EXPECT_EQ(2u, jar.All().size());

    // A field cookie already expired removes its namesake.
    CookieData gone{"a", "x", "", "/dir", false, false, kNow - 1};
    // Set reports success although nothing is stored, just as a header with Max-Age=0 does.
    ASSERT_TRUE(jar.Set("http://www.example.com/dir/page", gone));
    EXPECT_EQ(1u, jar.All().size());
}

TEST_F(CookieJarTest, DeleteAndClear) {
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "a=1; Domain=example.com"));
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "b=2"));
    ASSERT_TRUE(jar.SetFromHeader("http://other.com/", "a=3"));

    // Delete returns false when nothing was removed: for an unknown name, for a host that no
    // cookie reaches, and for text that is no address.
    EXPECT_FALSE(jar.Delete("http://www.example.com/", "missing"));
    EXPECT_FALSE(jar.Delete("http://third.com/", "a"));
    EXPECT_FALSE(jar.Delete("not an address", "a"));
    EXPECT_TRUE(jar.Delete("http://api.example.com/", "a"));   // the domain cookie reaches this host
    EXPECT_EQ("b=2", jar.CookieHeaderFor("http://www.example.com/"));
    // The cookie of the same name at other.com stays, since its domain does not cover the address
    // given.
    EXPECT_EQ("a=3", jar.CookieHeaderFor("http://other.com/"));

    jar.Clear();
    EXPECT_TRUE(jar.All().empty());
    EXPECT_EQ("", jar.CookieHeaderFor("http://other.com/"));
}

TEST_F(CookieJarTest, PlainHttpNeverTouchesASecureCookie) {
    // Four ways in which a plain http address could get at a cookie set over https: overwrite it,
    // expire it, put one of the same name before it, or plant one from a neighbouring host.
    struct Case {
        const char* what;
        const char* from;
        const char* header;
    } attempts[] = {
        {"replace", "http://www.example.com/", "sid=evil"},
        {"delete", "http://www.example.com/", "sid=; Max-Age=0"},
        {"shadow on a deeper path", "http://www.example.com/a/", "sid=evil; Path=/a"},
        {"from a sibling through the parent domain", "http://api.example.com/", "sid=evil; Domain=example.com"},
    };
    for (const auto& a : attempts) {
        // Every attempt starts from a jar that holds just the secure cookie, so one attempt cannot
        // hide the result of another.
        jar.Clear();
        ASSERT_TRUE(jar.SetFromHeader("https://www.example.com/", "sid=good; Secure")) << a.what;
        EXPECT_FALSE(jar.SetFromHeader(a.from, a.header)) << a.what;
        // The request goes to /a/ so that the cookie with the deeper path would show up, and come
        // first, had it been stored. The return value alone would not prove that.
        EXPECT_EQ("sid=good", jar.CookieHeaderFor("https://www.example.com/a/")) << a.what;
    }
    // The secure address itself may still replace it, and other names are free.
    EXPECT_TRUE(jar.SetFromHeader("https://www.example.com/", "sid=newer; Secure"));
    EXPECT_TRUE(jar.SetFromHeader("http://www.example.com/", "lang=en"));
    // sid keeps its place as the older cookie; both have the path /.
    EXPECT_EQ("sid=newer; lang=en", jar.CookieHeaderFor("https://www.example.com/"));
}

TEST_F(CookieJarTest, AllAndReplaceCarryCookiesToAnotherJar) {
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "host=1"));
    ASSERT_TRUE(jar.SetFromHeader("http://www.example.com/", "dom=2; Domain=example.com; Path=/p; Max-Age=50"));
    ASSERT_TRUE(jar.SetFromHeader("https://www.example.com/", "sec=3; Secure; HttpOnly"));

    CCookieJar copy;
    // The copy needs the same clock. By the system's time the cookie with Max-Age=50, counted from
    // the fixed test time, would have expired long ago.
    copy.SetClock([this] { return now.load(); });
    copy.Replace(jar.All());
    // The four addresses get different sets: dom and host; dom, host and sec; dom alone; and
    // nothing. Together they show that the domain scope, path and secure mark survive the copy.
    for (const char* url : {"http://www.example.com/p", "https://www.example.com/p/q", "http://a.example.com/p",
                            "https://example.com/"}) {
        EXPECT_EQ(jar.CookieHeaderFor(url), copy.CookieHeaderFor(url)) << url;
    }

    // Entries as a caller writes them: a domain covers subdomains unless the
    // entry is marked host-only; entries without name or domain are dropped.
    std::vector<CookieData> given(4);
    // No path is given, and the check below shows that such an entry is sent for / as well.
    given[0] = {"d", "1", ".Example.com"};
    given[1] = {"h", "2", "example.com", "/"};
    given[1].hostOnly = true;
    given[2] = {"", "3", "example.com"};
    given[3] = {"n", "4", ""};
    copy.Replace(given);
    // Two and not five: Replace drops what the jar held before, along with the two incomplete
    // entries.
    EXPECT_EQ(2u, copy.All().size());
    EXPECT_EQ("d=1; h=2", copy.CookieHeaderFor("http://example.com/"));
    EXPECT_EQ("d=1", copy.CookieHeaderFor("http://www.example.com/"));
}

// Threads set, read and delete in one jar at the same time. Results inside the threads are not
// checked; the test shows that the calls can overlap without a crash and without leaving extra
// entries.
TEST_F(CookieJarTest, ManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread has 20 names of its own and uses each of them ten times: thread 2 at
                // i = 45 sets t2_5 to 45. Most rounds therefore replace a cookie or set a deleted
                // one again.
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(i % 20);
                jar.SetFromHeader("http://h/", name + "=" + std::to_string(i));
                (void)jar.CookieHeaderFor("http://h/");
                if (i % 7 == 0) jar.Delete("http://h/", name);
            }
        });
    }
    // All threads must be joined before the jar is counted and before the vector goes, since
    // destroying a running std::thread ends the program.
    for (std::thread& thread : threads) thread.join();
    // Four threads with 20 names each give at most 80 cookies; the deletes can leave fewer.
    EXPECT_LE(jar.All().size(), 80u);
}

}  // namespace
