// Initialisation files: reading with defaults, writing, deleting, lists.
#include <windows.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using jov::testing::Read;

// Runs the private-profile calls against real files in a temporary folder. A test puts exact bytes
// on disk, reads or writes through the wide or narrow calls, then compares the returned text, the
// last error and the raw bytes left in the file. W gives the wide form of the path that P gives in
// narrow form, so both kinds of call reach the same file, and Get wraps the common read. The
// line-end fixture derives from this class and repeats one test over a table of files. The last
// tests let threads and then processes write to one file together and read back every key.
class ProfileTest : public jov::testing::TempFolderTest {
protected:
    // Each byte becomes one wchar_t with no UTF-8 decoding, so the folder's path and rel must be
    // ASCII.
    std::wstring W(const std::string& rel) const {
        std::string path = P(rel);
        return std::wstring(path.begin(), path.end());
    }
    // The default "dflt" lets a test tell a missing key from an empty value, which comes back as
    // "".
    std::wstring Get(const wchar_t* section, const wchar_t* key, const std::wstring& file,
                     const wchar_t* fallback = L"dflt") const {
        wchar_t buffer[256];
        DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer, 256, file.c_str());
        // The length is the count the call returned, not the first NUL, so a wrong count shows up
        // as a wrong string.
        return std::wstring(buffer, n);
    }
};

TEST_F(ProfileTest, ReadsValuesWithWindowsParsing) {
    // One file gathers the parsing cases: a byte-order mark, blanks around a key and its value,
    // and blanks inside section brackets. A matching pair of quotes is stripped and keeps the
    // blanks within it, while the lone quote of Half stays part of the value. The last section
    // ends its lines with LF alone.
    File("a.ini",
         "\xEF\xBB\xBF; comment\r\n"
         "[Main]\r\n"
         "  Name =  Alice  \r\n"
         "Quoted=\"  spaced  \"\r\n"
         "Single='x'\r\n"
         "Half=\"open\r\n"
         "Empty=\r\n"
         "Port=8080\r\n"
         "Hex=0x1F\r\n"
         "Neg=-3\r\n"
         "Text=abc\r\n"
         "[ Other ]\n"
         "Name=Bob\n");
    const std::wstring file = W("a.ini");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        std::wstring expected;
    } cases[] = {
        {L"Main", L"Name", L"Alice"},       {L"main", L"NAME", L"Alice"},
        {L"Main", L"Quoted", L"  spaced  "}, {L"Main", L"Single", L"x"},
        {L"Main", L"Half", L"\"open"},       {L"Main", L"Empty", L""},
        {L"Other", L"Name", L"Bob"},         {L"Main", L"Missing", L"dflt"},
        {L"Nope", L"Name", L"dflt"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Get(c.section, c.key, file)) << c.section << L"/" << c.key;

    // Cleared first, so that the code checked below can only come from the lookup of the missing
    // key.
    SetLastError(0);
    Get(L"Main", L"Missing", file);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    EXPECT_EQ(8080u, GetPrivateProfileIntW(L"Main", L"Port", 5, file.c_str()));
    EXPECT_EQ(31u, GetPrivateProfileIntW(L"Main", L"Hex", 5, file.c_str()));
    // The result is unsigned, so -3 comes back wrapped, as 4294967293 with a 32-bit UINT.
    EXPECT_EQ(static_cast<UINT>(-3), GetPrivateProfileIntW(L"Main", L"Neg", 5, file.c_str()));
    // A key that is present but not numeric gives 0; the default 5 is only for a key that is not
    // there.
    EXPECT_EQ(0u, GetPrivateProfileIntW(L"Main", L"Text", 5, file.c_str()));
    EXPECT_EQ(5u, GetPrivateProfileIntW(L"Main", L"Missing", 5, file.c_str()));
    EXPECT_EQ(8080u, GetPrivateProfileIntA("MAIN", "port", 5, P("a.ini").c_str()));
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultWithoutTrailingBlanks) {
    const std::wstring file = W("none.ini");
    wchar_t buffer[16];
    SetLastError(0);
    // The default has five characters, two of them trailing blanks, so three are copied and
    // counted. The closing NUL is not in the count.
    EXPECT_EQ(3u, GetPrivateProfileStringW(L"S", L"K", L"abc  ", buffer, 16, file.c_str()));
    EXPECT_STREQ(L"abc", buffer);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // A null default counts as the empty string, and the buffer is still terminated.
    EXPECT_EQ(0u, GetPrivateProfileStringW(L"S", L"K", nullptr, buffer, 16, file.c_str()));
    EXPECT_STREQ(L"", buffer);
    EXPECT_EQ(7u, GetPrivateProfileIntW(L"S", L"K", 7, file.c_str()));
    EXPECT_FALSE(jov::testing::Exists(P("none.ini"))) << "reading must not create the file";
}

TEST_F(ProfileTest, LongValuesAreCutToTheBuffer) {
    File("a.ini", "[S]\nK=abcdefgh\n");
    wchar_t wide[4];
    // Four slots hold three characters and the NUL, so a cut value reports size - 1. The narrow
    // call below does the same with five slots and four characters.
    EXPECT_EQ(3u, GetPrivateProfileStringW(L"S", L"K", L"", wide, 4, W("a.ini").c_str()));
    EXPECT_STREQ(L"abc", wide);
    char narrow[5];
    EXPECT_EQ(4u, GetPrivateProfileStringA("S", "K", "", narrow, 5, P("a.ini").c_str()));
    EXPECT_STREQ("abcd", narrow);
}

TEST_F(ProfileTest, WritesCreateReplaceAndDelete) {
    const std::wstring file = W("new.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Login", L"User", L"alice", file.c_str()));
    EXPECT_EQ("[Login]\r\nUser=alice\r\n", Read(P("new.ini")));

    ASSERT_TRUE(WritePrivateProfileStringW(L"Login", L"Remember", L"1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Window", L"X", L"10", file.c_str()));
    // The key is found without regard to case, and its line is rewritten in place with the
    // caller's spelling: User=alice becomes user=bob and stays ahead of Remember. The section
    // header keeps the spelling it has in the file.
    ASSERT_TRUE(WritePrivateProfileStringW(L"LOGIN", L"user", L"bob", file.c_str()));
    // As Windows writes it: no blank line before a new section.
    EXPECT_EQ("[Login]\r\nuser=bob\r\nRemember=1\r\n[Window]\r\nX=10\r\n", Read(P("new.ini")));
    EXPECT_EQ(L"bob", Get(L"Login", L"User", file));

    // A key added to a section that is followed by another goes before the
    // blank lines separating them.
    jov::testing::Write(P("new.ini"), "[Login]\r\nuser=bob\r\nRemember=1\r\n\r\n[Window]\r\nX=10\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Login", L"Auto", L"0", file.c_str()));
    EXPECT_EQ("[Login]\r\nuser=bob\r\nRemember=1\r\nAuto=0\r\n\r\n[Window]\r\nX=10\r\n", Read(P("new.ini")));

    // A null value deletes one key; a null key, as in the next write, deletes the whole section,
    // here along with the blank line that followed it.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Login", L"Remember", nullptr, file.c_str()));
    EXPECT_EQ(L"dflt", Get(L"Login", L"Remember", file));
    ASSERT_TRUE(WritePrivateProfileStringW(L"login", nullptr, nullptr, file.c_str()));
    EXPECT_EQ("[Window]\r\nX=10\r\n", Read(P("new.ini")));
    // Deleting what is not there succeeds and leaves the file alone.
    EXPECT_TRUE(WritePrivateProfileStringW(L"Login", L"User", nullptr, file.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringW(L"Gone", nullptr, nullptr, W("absent.ini").c_str()));
    EXPECT_FALSE(jov::testing::Exists(P("absent.ini")));
}

// Profiles hold the user's settings: a new one is private, and an existing
// one open to others becomes private at its next write.
TEST_F(ProfileTest, AWrittenFileIsPrivateToItsOwner) {
    // A failed stat yields 0, which can't equal 0600, so a file that was never written fails the
    // check too.
    auto mode = [&](const char* name) {
        struct stat st {};
        return ::stat(P(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"v", W("new.ini").c_str()));
    EXPECT_EQ(0600u, mode("new.ini"));
    jov::testing::Write(P("shared.ini"), "[A]\nk=v\n");
    // Set explicitly, so the starting mode does not depend on the umask of whoever runs the test.
    ASSERT_EQ(0, ::chmod(P("shared.ini").c_str(), 0644));
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"w", W("shared.ini").c_str()));
    EXPECT_EQ(0600u, mode("shared.ini"));
}

TEST_F(ProfileTest, KeepsForeignLinesLineEndsAndTheNarrowCallsAgree) {
    File("a.ini", "; keep me\n[S]\nA=1\n# odd line\n");
    ASSERT_TRUE(WritePrivateProfileStringA("S", "B", "2", P("a.ini").c_str()));
    // The unparsed line belongs to [S], so B goes after it, and it takes the LF that the file
    // already uses.
    EXPECT_EQ("; keep me\n[S]\nA=1\n# odd line\nB=2\n", Read(P("a.ini")));
    char buffer[16];
    EXPECT_EQ(1u, GetPrivateProfileStringA("s", "b", "", buffer, 16, P("a.ini").c_str()));
    EXPECT_STREQ("2", buffer);
    // Non-ASCII text survives the wide calls.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"Name", L"Zo\u00EB \u4E2D", W("a.ini").c_str()));
    EXPECT_EQ(L"Zo\u00EB \u4E2D", Get(L"S", L"Name", W("a.ini")));
}

// Line ends as Windows reads them, each kept by a write that does not touch
// its line; new lines take the file's first line end.
struct LineEndCase {
    // Also the suffix of the generated test name, so it must be unique and made of characters that
    // GoogleTest allows there.
    const char* label;
    std::string before;
    std::string afterSet;     // after B=2 is set in [S]
    std::string afterDelete;  // after [T] is deleted from `before`
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineEndCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from ProfileTest.
class ProfileLineEndTest : public ProfileTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(ProfileLineEndTest, ReadsEveryLineAndKeepsTheOthersOnWrite) {
    const LineEndCase& c = GetParam();
    File("a.ini", c.before);
    EXPECT_EQ(L"1", Get(L"S", L"A", W("a.ini")));
    EXPECT_EQ(L"3", Get(L"T", L"C", W("a.ini")));
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"B", L"2", W("a.ini").c_str()));
    EXPECT_EQ(c.afterSet, Read(P("a.ini")));
    // Puts the original bytes back, because afterDelete is worked out from `before` and not from
    // the file with B=2 in it.
    File("a.ini", c.before);
    ASSERT_TRUE(WritePrivateProfileStringW(L"T", nullptr, nullptr, W("a.ini").c_str()));
    EXPECT_EQ(c.afterDelete, Read(P("a.ini")));
}

// In Mixed the first line ends with LF, so B=2 gets LF while A=1 keeps CRLF and [T] keeps CR. In
// NoLastLineEnd the set must first end the line A=1, or B=2 would run on from it; the delete
// leaves A=1 without a line end.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ProfileLineEndTest,
    ::testing::Values(
        LineEndCase{"CrOnly", "[S]\rA=1\r[T]\rC=3\r", "[S]\rA=1\rB=2\r[T]\rC=3\r", "[S]\rA=1\r"},
        LineEndCase{"Lf", "[S]\nA=1\n[T]\nC=3\n", "[S]\nA=1\nB=2\n[T]\nC=3\n", "[S]\nA=1\n"},
        LineEndCase{"CrLf", "[S]\r\nA=1\r\n[T]\r\nC=3\r\n", "[S]\r\nA=1\r\nB=2\r\n[T]\r\nC=3\r\n", "[S]\r\nA=1\r\n"},
        LineEndCase{"Mixed", "[S]\nA=1\r\n[T]\rC=3", "[S]\nA=1\r\nB=2\n[T]\rC=3", "[S]\nA=1\r\n"},
        LineEndCase{"NoLastLineEnd", "; c\r\n[T]\r\nC=3\r\n[S]\r\nA=1",
                    "; c\r\n[T]\r\nC=3\r\n[S]\r\nA=1\r\nB=2\r\n", "; c\r\n[S]\r\nA=1"}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.label); });

// UTF-16 LE with its byte-order mark, as Windows' own tools write profiles.
std::string Utf16(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        // Low byte first, whatever the host's byte order: U+4E2D becomes 2D 4E. A character beyond
        // U+FFFF arrives as two surrogate units, each written this way.
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

TEST_F(ProfileTest, Utf16FilesAreReadAndWrittenInUtf16) {
    // U+1F600 takes a surrogate pair in the file, so where wchar_t has 32 bits the read must join
    // the two units into one character, and a write must split them again.
    File("w.ini", Utf16(u"[S]\r\nName=Zo\u00EB \U0001F600\r\n[T]\r\nC=3\r\n"));
    EXPECT_EQ(L"Zo\u00EB \U0001F600", Get(L"S", L"Name", W("w.ini")));
    EXPECT_EQ(3u, GetPrivateProfileIntW(L"T", L"C", 0, W("w.ini").c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"B", L"\u4E2D", W("w.ini").c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"K", L"v", W("w.ini").c_str()));
    EXPECT_EQ(Utf16(u"[S]\r\nName=Zo\u00EB \U0001F600\r\nB=\u4E2D\r\n[T]\r\nC=3\r\n[New]\r\nK=v\r\n"),
              Read(P("w.ini")));
    ASSERT_TRUE(WritePrivateProfileStringW(L"T", nullptr, nullptr, W("w.ini").c_str()));
    EXPECT_EQ(Utf16(u"[S]\r\nName=Zo\u00EB \U0001F600\r\nB=\u4E2D\r\n[New]\r\nK=v\r\n"), Read(P("w.ini")));
}

// A link planted where the file lies does not choose what gets written: the
// write replaces the link and leaves its target alone.
TEST_F(ProfileTest, AWriteReplacesALinkInsteadOfWritingThroughIt) {
    File("victim.txt", "[S]\nA=1\n");
    Link(P("victim.txt"), "a.ini");
    // Reading does follow the link; only writing replaces it.
    EXPECT_EQ(L"1", Get(L"S", L"A", W("a.ini")));
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"B", L"2", W("a.ini").c_str()));
    EXPECT_EQ("[S]\nA=1\n", Read(P("victim.txt")));
    EXPECT_FALSE(jov::testing::IsLink(P("a.ini")));
    EXPECT_EQ("[S]\nA=1\nB=2\n", Read(P("a.ini")));
    // Nor does a link planted at the write's temporary name (it can be guessed).
    Link(P("victim.txt"), "a.ini.tmp." + std::to_string(::getpid()) + "." + std::to_string(GetCurrentThreadId()));
    // The link's name carries this process's and this thread's id, so the write must run on the
    // same thread and use the same naming pattern to meet the link at all.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"C", L"3", W("a.ini").c_str()));
    EXPECT_EQ("[S]\nA=1\n", Read(P("victim.txt")));
    EXPECT_EQ(L"3", Get(L"S", L"C", W("a.ini")));
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
    File("a.ini", "[One]\na=1\nb=2\n[Two]\nc=3\n");
    wchar_t buffer[64];
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 64, W("a.ini").c_str());
    // The explicit length keeps the embedded NULs in the comparison. Each name counts with its own
    // NUL, 4 + 4 = 8, and the extra NUL that closes the list is not counted.
    EXPECT_EQ(std::wstring(L"One\0Two\0", 8), std::wstring(buffer, n));
    EXPECT_EQ(L'\0', buffer[n]);
    n = GetPrivateProfileStringW(L"one", nullptr, L"", buffer, 64, W("a.ini").c_str());
    EXPECT_EQ(std::wstring(L"a\0b\0", 4), std::wstring(buffer, n));
    // Cut lists end with two NULs and report size - 2.
    n = GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 5, W("a.ini").c_str());
    EXPECT_EQ(3u, n);
    // Five slots take "One" and the two NULs, so Two is dropped and the count is 5 - 2 = 3.
    EXPECT_EQ(std::wstring(L"One\0\0", 5), std::wstring(buffer, 5));
}

TEST_F(ProfileTest, BackslashPathsAndErrors) {
    // The folder has to exist beforehand, since a write creates the file but not its folder, as
    // the missing/x.ini case below shows.
    Dir("sub");
    std::wstring windowsPath = W("sub");
    windowsPath += L"\\x.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"K", L"v", windowsPath.c_str()));
    EXPECT_EQ("[S]\r\nK=v\r\n", Read(P("sub/x.ini")));
    EXPECT_EQ(L"v", Get(L"S", L"K", windowsPath));

    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"K", L"v", W("missing/x.ini").c_str()));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
    SetLastError(0);
    // A null section lists the sections when reading, but is an invalid argument when writing.
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"K", L"v", W("y.ini").c_str()));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// A write keeps the file's other content, so two writes starting from the same content would leave
// only one of their keys unless they take turns.
TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
    const std::wstring file = W("c.ini");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The file name
        // is shared by reference, which holds because the threads are joined before it goes out of
        // scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                WritePrivateProfileStringW(L"S", key.c_str(), L"1", file.c_str());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 20; ++i) {
            std::wstring key = L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            // The default is 0, so a lost key reads as 0 and fails.
            EXPECT_EQ(1u, GetPrivateProfileIntW(L"S", key.c_str(), 0, file.c_str())) << key;
        }
    }
}

TEST_F(ProfileTest, AReadOnlyFileIsNotRewritten) {
    const std::wstring file = W("ro.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"1", file.c_str()));
    const std::string before = Read(P("ro.ini"));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    SetLastError(0);
    // Replacing a file by renaming another over it needs no write permission on the file itself,
    // so the refusal can't be left to the file's mode.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"2", file.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(before, Read(P("ro.ini")));
    EXPECT_EQ(1u, GetPrivateProfileIntW(L"S", L"k", 0, file.c_str()));
}

// Same check across processes, where a lock held only in one process's memory would not be enough:
// 4 children with 30 keys each must leave 120.
TEST_F(ProfileTest, WritersInSeveralProcessesLoseNoKey) {
    const std::wstring file = W("p.ini");
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit; returning would run the rest of this test and the
        // fixture's teardown a second time. A GoogleTest failure recorded here would not reach the
        // parent, so a failed write is reported as exit status 1.
        if (pid == 0) {
            for (int i = 0; i < 30; ++i) {
                std::wstring key = L"k" + std::to_wstring(p) + L"_" + std::to_wstring(i);
                if (!WritePrivateProfileStringW(L"S", key.c_str(), L"1", file.c_str())) ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Waiting for each child also ensures that all writes are finished before the keys are
        // read.
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first; a child
        // killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 30; ++i) {
            std::wstring key = L"k" + std::to_wstring(p) + L"_" + std::to_wstring(i);
            EXPECT_EQ(1u, GetPrivateProfileIntW(L"S", key.c_str(), 0, file.c_str())) << key;
        }
    }
}

}  // namespace
