// The user's internet cookie store behind InternetSetCookieW and
// InternetGetCookieW: reading and writing, HTTP-only cookies, and what stays
// after the process ends (persistent cookies, in a file other processes share).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TempFolder.h"
#include "WinBase.h"
#include "wininet.h"

namespace {

constexpr const wchar_t* kFuture = L"; expires=Fri, 01 Jan 2100 00:00:00 GMT";
constexpr const wchar_t* kPast = L"; expires=Thu, 01 Jan 2015 00:00:00 GMT";

class WinInetCookieTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (const char* old = std::getenv("JOV_STATE_DIR")) saved_ = old;
        UseStateDir(P("state"));
    }
    void TearDown() override {
        if (saved_.empty()) ::unsetenv("JOV_STATE_DIR");
        else ::setenv("JOV_STATE_DIR", saved_.c_str(), 1);
        jov::http::ResetInternetCookiesForTesting();
        TempFolderTest::TearDown();
    }
    void UseStateDir(const std::string& dir) {
        ::setenv("JOV_STATE_DIR", dir.c_str(), 1);
        jov::http::ResetInternetCookiesForTesting();
    }
    std::string StoreFile() const { return P("state/INetCookies/cookies.dat"); }

    // The cookie text of `url`, or "<error N>".
    static std::wstring Get(const wchar_t* url, DWORD flags = 0) {
        DWORD size = 0;
        if (!InternetGetCookieExW(url, nullptr, nullptr, &size, flags, nullptr)) {
            return L"<error " + std::to_wstring(GetLastError()) + L">";
        }
        std::wstring text(size, L'?');
        if (!InternetGetCookieExW(url, nullptr, text.data(), &size, flags, nullptr)) return L"<read failed>";
        EXPECT_EQ(L'\0', text[size]);
        text.resize(size);
        return text;
    }
    static std::wstring Set(const wchar_t* url, const wchar_t* name, const std::wstring& data) {
        if (InternetSetCookieW(url, name, data.c_str())) return L"ok";
        return L"<error " + std::to_wstring(GetLastError()) + L">";
    }
    static std::wstring Error(DWORD code) { return L"<error " + std::to_wstring(code) + L">"; }

    // Runs `work` while the process can open no more files (every open fails
    // with EMFILE), as when it has used up its descriptors.
    template <class Work>
    static void WithoutDescriptors(Work work) {
        struct rlimit old {};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &old));
        int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);   // the next number open would hand out
        ASSERT_GE(lowest, 0);
        ::close(lowest);
        struct rlimit none = old;
        none.rlim_cur = static_cast<rlim_t>(lowest);
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &none));
        work();
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &old));
    }

    std::string saved_;
};

TEST_F(WinInetCookieTest, SetAndGet) {
    const wchar_t* url = L"http://127.0.0.1:8080/page/index.html";
    EXPECT_EQ(L"ok", Set(url, nullptr, L"q7_uid=42;PATH=/;DOMAIN=127.0.0.1;"));
    EXPECT_EQ(L"ok", Set(url, L"in_client", L"1;"));
    EXPECT_EQ(L"ok", Set(url, L"q7_name", L"Zoë Ünal;path=/"));   // text beyond ASCII, blank inside
    EXPECT_EQ(L"ok", Set(url, nullptr, L"local=x"));                // default path "/page"
    // "in_client" and "local" took the default path of the address, "/page".
    EXPECT_EQ(L"in_client=1; local=x; q7_uid=42; q7_name=Zoë Ünal", Get(L"http://127.0.0.1/page/other"));
    EXPECT_EQ(L"q7_uid=42; q7_name=Zoë Ünal", Get(L"http://127.0.0.1/"));
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(L"http://localhost/"));

    // Size protocol: null buffer gives the room needed, terminator included;
    // too small a buffer fails with that room.
    DWORD size = 0;
    ASSERT_TRUE(InternetGetCookieW(L"http://127.0.0.1/", nullptr, nullptr, &size));
    EXPECT_EQ(std::wstring(L"q7_uid=42; q7_name=Zoë Ünal").size() + 1, size);
    wchar_t small[8] = {};
    DWORD room = 8;
    EXPECT_FALSE(InternetGetCookieW(L"http://127.0.0.1/", nullptr, small, &room));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(size, room);

    // Refusals and bad arguments.
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
        const wchar_t* data;
        DWORD error;
    };
    const Case cases[] = {
        {nullptr, nullptr, L"a=1", ERROR_INVALID_PARAMETER},
        {url, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {L"ftp://127.0.0.1/", nullptr, L"a=1", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {L"http://", nullptr, L"a=1", ERROR_INTERNET_INVALID_URL},
        {url, nullptr, L"no-equals-sign", ERROR_INVALID_OPERATION},
        {url, nullptr, L"a=1; domain=example.com", ERROR_INVALID_OPERATION},
        {url, L"a", L"1\r\nX: y", ERROR_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(InternetSetCookieW(c.url, c.name, c.data)) << (c.data ? c.data : L"(null)");
        EXPECT_EQ(c.error, GetLastError()) << (c.data ? c.data : L"(null)");
    }
    DWORD any = 0;
    EXPECT_FALSE(InternetGetCookieW(url, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(InternetGetCookieW(L"mailto:x@y", nullptr, nullptr, &any));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME), GetLastError());
}

TEST_F(WinInetCookieTest, APublicSuffixIsNobodysCookieDomain) {
    // A sibling site cannot plant a cookie for the operator's site.
    EXPECT_EQ(Error(ERROR_INVALID_OPERATION), Set(L"http://evil.co.uk/", L"jov_token", L"x; domain=co.uk"));
    EXPECT_EQ(Error(ERROR_INVALID_OPERATION), Set(L"https://evil.github.io/", L"jov_token", L"x; domain=.github.io"));
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(L"http://operator.co.uk/"));
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(L"https://operator.github.io/"));
    // The registrable domain still works.
    EXPECT_EQ(L"ok", Set(L"http://www.operator.co.uk/", L"jov_token", std::wstring(L"t; domain=operator.co.uk") + kFuture));
    EXPECT_EQ(L"jov_token=t", Get(L"http://operator.co.uk/"));
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(L"http://evil.co.uk/"));
}

TEST_F(WinInetCookieTest, HttpOnlyCookiesNeedTheFlag) {
    const wchar_t* url = L"http://site.test/";
    EXPECT_EQ(Error(ERROR_INVALID_OPERATION), Set(url, nullptr, L"h=1; HttpOnly"));
    EXPECT_EQ(static_cast<DWORD>(COOKIE_STATE_ACCEPT),
              InternetSetCookieExW(url, nullptr, L"h=1; HttpOnly", INTERNET_COOKIE_HTTPONLY, 0));
    EXPECT_EQ(L"ok", Set(url, nullptr, L"p=2"));
    EXPECT_EQ(L"p=2", Get(url));
    EXPECT_EQ(L"h=1; p=2", Get(url, INTERNET_COOKIE_HTTPONLY));
}

TEST_F(WinInetCookieTest, PersistentCookiesOutliveTheProcessSessionCookiesDoNot) {
    const wchar_t* url = L"http://127.0.0.1/";
    EXPECT_EQ(L"ok", Set(url, L"jov_token", std::wstring(L"secret-token") + kFuture));
    EXPECT_EQ(L"ok", Set(url, L"session", L"s1"));
    EXPECT_EQ(L"session=s1; jov_token=secret-token", Get(url));   // among equal paths, session cookies first

    struct stat st {};
    ASSERT_EQ(0, ::stat(StoreFile().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);   // tokens: for the user's eyes only
    std::string file = jov::testing::Read(StoreFile());
    EXPECT_NE(std::string::npos, file.find("jov_token"));
    EXPECT_EQ(std::string::npos, file.find("session"));

    jov::http::ResetInternetCookiesForTesting();   // as a new process
    EXPECT_EQ(L"jov_token=secret-token", Get(url));

    // A cookie that expired deletes its namesake from the file too.
    EXPECT_EQ(L"ok", Set(url, L"jov_token", std::wstring(L"x") + kPast));
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(url));
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(url));
    // No temporary file is left behind.
    EXPECT_FALSE(jov::testing::Exists(StoreFile() + ".tmp"));
}

TEST_F(WinInetCookieTest, NewerCookieReplacesItsNamesakeOfTheOtherKind) {
    const wchar_t* url = L"http://127.0.0.1/";
    EXPECT_EQ(L"ok", Set(url, L"a", std::wstring(L"persistent") + kFuture));
    EXPECT_EQ(L"ok", Set(url, L"a", L"session"));
    EXPECT_EQ(L"a=session", Get(url));
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(url));

    EXPECT_EQ(L"ok", Set(url, L"b", L"session"));
    EXPECT_EQ(L"ok", Set(url, L"b", std::wstring(L"persistent") + kFuture));
    EXPECT_EQ(L"b=persistent", Get(url));
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(L"b=persistent", Get(url));
}

TEST_F(WinInetCookieTest, ReadsWhatAnotherProcessWroteAndDamagedLinesAreSkipped) {
    ASSERT_EQ(L"ok", Set(L"http://h.test/", L"mine", std::wstring(L"1") + kFuture));
    // Another process replaces the file (as it would: a new file renamed in).
    std::string text = jov::testing::Read(StoreFile());
    text += "theirs\t2\th.test\t/\t1\t0\t0\t4102444800\n";
    text += "broken line without fields\n";
    text += "bad\t%zz\th.test\t/\t1\t0\t0\t4102444800\n";
    text += "old\t3\th.test\t/\t1\t0\t0\t1000\n";   // expired long ago
    text += "planted\t4\ttest\t/\t0\t0\t0\t4102444800\n";   // for a whole public suffix
    jov::testing::Write(StoreFile() + ".new", text);
    ASSERT_EQ(0, ::rename((StoreFile() + ".new").c_str(), StoreFile().c_str()));
    EXPECT_EQ(L"mine=1; theirs=2", Get(L"http://h.test/"));

    // A file that is not a cookie store holds no cookies and is replaced.
    jov::testing::Write(StoreFile(), "garbage");
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), Get(L"http://h.test/"));
    EXPECT_EQ(L"ok", Set(L"http://h.test/", L"again", std::wstring(L"1") + kFuture));
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(L"again=1", Get(L"http://h.test/"));
}

TEST_F(WinInetCookieTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kChildren = 3, kEach = 20;
    pid_t children[kChildren];
    for (int c = 0; c < kChildren; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            jov::http::ResetInternetCookiesForTesting();
            bool ok = true;
            for (int i = 0; i < kEach; ++i) {
                std::wstring name = L"p" + std::to_wstring(c) + L"_" + std::to_wstring(i);
                ok = ok && InternetSetCookieW(L"http://shared.test/", name.c_str(), (L"v" + std::wstring(kFuture)).c_str());
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::wstring all = Get(L"http://shared.test/");
    for (int c = 0; c < kChildren; ++c) {
        for (int i = 0; i < kEach; ++i) {
            std::wstring cookie = L"p" + std::to_wstring(c) + L"_" + std::to_wstring(i) + L"=v";
            EXPECT_NE(std::wstring::npos, all.find(cookie)) << c << " " << i;
        }
    }
}

TEST_F(WinInetCookieTest, AStoreThatCannotBeReadIsNotTakenForEmptyNorWrittenOver) {
    const wchar_t* url = L"http://127.0.0.1/";
    ASSERT_EQ(L"ok", Set(url, L"a", std::wstring(L"1") + kFuture));
    ASSERT_EQ(L"ok", Set(url, L"b", std::wstring(L"2") + kFuture));
    jov::http::ResetInternetCookiesForTesting();   // as a new process: nothing read yet
    std::wstring got, set;
    WithoutDescriptors([&] {
        got = Get(url);
        set = Set(url, L"c", std::wstring(L"3") + kFuture);
    });
    EXPECT_EQ(Error(ERROR_NO_MORE_ITEMS), got);
    EXPECT_NE(L"ok", set);
    // The failed read is not remembered as the file's content: the next call
    // reads again, and a change keeps every other cookie.
    EXPECT_EQ(L"a=1; b=2", Get(url));
    EXPECT_EQ(L"ok", Set(url, L"d", std::wstring(L"4") + kFuture));
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(L"a=1; b=2; d=4", Get(url));
}

TEST_F(WinInetCookieTest, AChangeRereadsTheFileEvenWhenItLooksUnchanged) {
    const wchar_t* url = L"http://h.test/";
    ASSERT_EQ(L"ok", Set(url, L"mine", std::wstring(L"1") + kFuture));
    ASSERT_EQ(L"mine=1", Get(url));   // read, with the file's inode, size and time
    // Another writer's file that looks the same: same inode, size and time
    // (as with an inode number reused within one clock tick).
    struct stat before {}, after {};
    ASSERT_EQ(0, ::stat(StoreFile().c_str(), &before));
    std::string text = jov::testing::Read(StoreFile());
    size_t at = text.find("mine\t1\t");
    ASSERT_NE(std::string::npos, at);
    text.replace(at, 7, "them\t2\t");
    jov::testing::Write(StoreFile(), text);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, StoreFile().c_str(), times, 0));
    ASSERT_EQ(0, ::stat(StoreFile().c_str(), &after));
    ASSERT_EQ(before.st_ino, after.st_ino);
    ASSERT_EQ(before.st_size, after.st_size);

    EXPECT_EQ(L"ok", Set(url, L"new", std::wstring(L"3") + kFuture));
    jov::http::ResetInternetCookiesForTesting();
    EXPECT_EQ(L"them=2; new=3", Get(url));
}

TEST_F(WinInetCookieTest, PlainHttpNeverTouchesASecureCookie) {
    struct Case {
        const wchar_t* url;
        const wchar_t* data;
        bool accepted;
        const wchar_t* https;   // then sent to https://www.h.test/
    };
    const Case cases[] = {
        {L"http://www.h.test/", L"sid=evil", false, L"sid=good"},
        {L"http://www.h.test/", L"sid=evil; domain=h.test", false, L"sid=good"},   // would shadow it
        {L"http://www.h.test/", L"sid=evil; path=/sub", false, L"sid=good"},       // within its path
        {L"http://www.h.test/", L"sid=x; max-age=0", false, L"sid=good"},           // would delete it
        {L"http://www.h.test/", L"sid=evil; secure", false, L"sid=good"},           // Secure needs https
        {L"http://www.h.test/", L"other=1; path=/o", true, L"sid=good"},            // other names: as ever
        {L"https://www.h.test/", L"sid=new", true, L"sid=new"},                     // https may replace it
    };
    int n = 0;
    for (const wchar_t* lifetime : {L"", kFuture}) {   // the Secure cookie in this process, then in the file
        for (const Case& c : cases) {
            UseStateDir(P("state" + std::to_string(n++)));
            ASSERT_EQ(L"ok", Set(L"https://www.h.test/", nullptr, std::wstring(L"sid=good; secure") + lifetime));
            EXPECT_EQ(c.accepted ? L"ok" : Error(ERROR_INVALID_OPERATION), Set(c.url, nullptr, c.data))
                << c.url << " " << c.data << " " << lifetime;
            EXPECT_EQ(c.https, Get(L"https://www.h.test/")) << c.url << " " << c.data << " " << lifetime;
        }
    }
}

TEST_F(WinInetCookieTest, UnwritableStoreFailsPersistentCookiesOnly) {
    jov::testing::Write(P("plainfile"), "x");
    UseStateDir(P("plainfile/state"));   // a folder that can never be made
    EXPECT_FALSE(InternetSetCookieW(L"http://h.test/", L"p", (L"1" + std::wstring(kFuture)).c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(L"ok", Set(L"http://h.test/", L"s", L"1"));
    EXPECT_EQ(L"s=1", Get(L"http://h.test/"));
}

}  // namespace
