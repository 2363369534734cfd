// Local string encryption: round trips, the cipher text format, the key
// bound to the machine (the same in two processes, derived from the
// settings and the product UUID), refusal without a key, and the UUID read.
#include "FileOps.h"
#include "CCharacterConversion.h"
#include "CSettings.h"
#include "EncryptUtils.h"
#include "MD5.h"
#include "utility.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using JOVUtils::EncryptUtils;

namespace {

// Environment of the peer process (a child run of this program).
constexpr const char* kPeerOut = "JOV_CRYPTO_PEER_OUT";
constexpr const char* kPeerCipher = "JOV_CRYPTO_PEER_CIPHER";
constexpr const char* kPeerSettings = "JOV_CRYPTO_PEER_SETTINGS";
constexpr const char* kPeerText = "remembered password \xE5\xAF\x86\xE7\xA0\x81";

std::string RandomText(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text(size, 'x');
    for (auto& c : text) c = static_cast<char>(1 + rng() % 255);  // any byte but zero
    return text;
}

std::string Base64Of(const std::vector<unsigned char>& bytes) {
    char* text = utility::Base64Encode(bytes.data(), bytes.size());
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// What Encrypt must give for `plain` under `key`, built from the primitives.
std::string ExpectedCipher(const std::string& plain, const unsigned char* key, const unsigned char* iv) {
    std::vector<unsigned char> cipher(static_cast<size_t>(utility::aes_encrypt_size(static_cast<int>(plain.size()))));
    int length = 0;
    EXPECT_TRUE(utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()),
                                     key, iv, cipher.data(), &length));
    cipher.resize(static_cast<size_t>(length));
    return Base64Of(cipher);
}

void HexTo(const std::string& hex, unsigned char* out) {
    ASSERT_EQ(32u, hex.size());
    for (size_t i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(EncryptUtilsTest, RoundTripsEveryLengthUpTo255WithTheDocumentedSizes) {
    auto& crypt = EncryptUtils::Instance();
    for (size_t size = 0; size <= 255; ++size) {
        const std::string plain = RandomText(size, static_cast<unsigned>(size));
        const std::string cipher = crypt.Encrypt(plain);
        const size_t cipherBytes = (size / 16 + 1) * 16;
        ASSERT_EQ(4 * ((cipherBytes + 2) / 3), cipher.size()) << size;
        EXPECT_EQ(std::string::npos, cipher.find_first_of("\r\n")) << size;
        EXPECT_EQ(plain, crypt.Decrypt(cipher)) << size;
    }
    const std::string empty = crypt.Encrypt("");
    EXPECT_EQ(24u, empty.size());
    EXPECT_EQ("==", empty.substr(22));
    EXPECT_EQ(344u, crypt.Encrypt(std::string(240, 'a')).size());
    EXPECT_EQ(344u, crypt.Encrypt(std::string(255, 'a')).size());
}

TEST(EncryptUtilsTest, LongTextsDoNotOverrunAndRoundTrip) {
    // A login token may be longer than a password: it must neither overrun
    // a fixed buffer nor be lost.
    auto& crypt = EncryptUtils::Instance();
    for (size_t size : {256u, 257u, 1000u, 5000u}) {
        const std::string plain = RandomText(size, static_cast<unsigned>(size));
        EXPECT_EQ(plain, crypt.Decrypt(crypt.Encrypt(plain))) << size;
    }
}

TEST(EncryptUtilsTest, ZeroByteCutsTheTextAndLineBreaksAreTolerated) {
    auto& crypt = EncryptUtils::Instance();
    EXPECT_EQ("abc", crypt.Decrypt(crypt.Encrypt(std::string("abc\0def", 7))));

    std::string cipher = crypt.Encrypt(std::string(100, 'p'));
    cipher.insert(64, "\r\n");
    cipher += "\r\n";
    EXPECT_EQ(std::string(100, 'p'), crypt.Decrypt(cipher));
}

// The key and IV this machine's EncryptUtils must use: the MD5 of the
// prefix and the product UUID.
void MachineKey(unsigned char* key, unsigned char* iv) {
    bool timedOut = true;
    const std::string uuid =
        EncryptUtils::ReadProductUUIDForTesting(EncryptUtils::ProductUUIDSources(), 10000, &timedOut);
    ASSERT_FALSE(timedOut);
    HexTo(MD5(CSettings::Get("LocalEncryptionPrefix") + uuid).toString(), key);
    HexTo(CSettings::Get("LocalEncryptionIV"), iv);
}

TEST(EncryptUtilsTest, KeyIsTheDigestOfPrefixAndProductUuid) {
    unsigned char key[16], iv[16];
    ASSERT_NO_FATAL_FAILURE(MachineKey(key, iv));
    EXPECT_EQ(ExpectedCipher(kPeerText, key, iv), EncryptUtils::Instance().Encrypt(kPeerText));
}

TEST(EncryptUtilsTest, MachineIdEveryUserCanReadComesFirst) {
    // Only root may read the board's UUID on most systems: were it taken
    // first, a process run as root and the user's own processes would use
    // two keys and not read each other's stored texts.
    const std::vector<std::wstring> sources = EncryptUtils::ProductUUIDSources();
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(L"/etc/machine-id", sources.front());

    std::ifstream in("/etc/machine-id", std::ios::binary);
    std::string id((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    id.erase(std::remove_if(id.begin(), id.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }),
             id.end());
    if (id.empty()) GTEST_SKIP() << "no machine id on this system";
    unsigned char key[16], iv[16];
    HexTo(MD5(CSettings::Get("LocalEncryptionPrefix") + id).toString(), key);
    HexTo(CSettings::Get("LocalEncryptionIV"), iv);
    EXPECT_EQ(ExpectedCipher(kPeerText, key, iv), EncryptUtils::Instance().Encrypt(kPeerText));
}

TEST(EncryptUtilsTest, DecryptFailuresGiveEmptyText) {
    auto& crypt = EncryptUtils::Instance();
    unsigned char key[16], iv[16];
    ASSERT_NO_FATAL_FAILURE(MachineKey(key, iv));
    const std::string plain = "twenty byte password";  // two blocks, 12 bytes of padding

    // Damaged: a bit of the first block flips the same bit of the second
    // block's last padding byte (0x0c -> 0x4c), which the check refuses.
    auto [bytes, length] = utility::Base64Decode(crypt.Encrypt(plain).c_str());
    ASSERT_EQ(32u, length);
    std::vector<unsigned char> damaged(bytes, bytes + length);
    std::free(bytes);
    damaged[15] ^= 0x40;

    // Another machine's key. Under a wrong key the padding still passes
    // about once in 256 keys: take one under which it fails here.
    std::string foreign;
    for (unsigned char k = 1; k < 100 && foreign.empty(); ++k) {
        unsigned char otherKey[16] = {k, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const std::string candidate = ExpectedCipher(plain, otherKey, iv);
        auto [cipher, cipherLength] = utility::Base64Decode(candidate.c_str());
        std::vector<unsigned char> out(cipherLength);
        int outLength = 0;
        if (!utility::aes_decrypt(cipher, static_cast<int>(cipherLength), key, iv, out.data(), &outLength)) {
            foreign = candidate;
        }
        std::free(cipher);
    }
    ASSERT_FALSE(foreign.empty());

    const std::string good = crypt.Encrypt(plain);
    const std::string cases[] = {
        "",
        " \r\n",
        "this is not base64!",
        good.substr(0, good.size() - 4) + "====",  // bad padding of the Base64
        good.substr(0, 24),                         // cut short (18 bytes)
        good + "QUFB",                              // not a whole number of blocks
        Base64Of(damaged),
        foreign,
        Base64Of({'a', 'b', 'c'}),
    };
    for (const auto& cipher : cases) EXPECT_EQ("", crypt.Decrypt(cipher)) << '"' << cipher << '"';
}

TEST(EncryptUtilsTest, ConcurrentCallsAgree) {
    auto& crypt = EncryptUtils::Instance();
    const std::string expected = crypt.Encrypt("shared");
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string plain = "text " + std::to_string(t) + "/" + std::to_string(i);
                if (crypt.Decrypt(crypt.Encrypt(plain)) != plain || crypt.Encrypt("shared") != expected) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

// ---- a second process --------------------------------------------------------

// Run only as a child of the tests below: encrypts kPeerText and decrypts
// the text it is given, one result per line of the output file.
TEST(EncryptUtilsPeer, DISABLED_Run) {
    const char* out = std::getenv(kPeerOut);
    ASSERT_NE(nullptr, out);
    if (const char* folder = std::getenv(kPeerSettings)) {
        FileOps::SetProgramFolder(CCharacterConversion::GetUnicodeFromeUtf8(folder));
    }
    const char* cipher = std::getenv(kPeerCipher);
    auto& crypt = EncryptUtils::Instance();
    jov::testing::Write(out, crypt.Encrypt(kPeerText) + "\n" + crypt.Decrypt(cipher ? cipher : "") + "\n");
}

class EncryptUtilsProcessTest : public jov::testing::TempFolderTest {
protected:
    struct PeerResult {
        std::string cipher;     // its Encrypt(kPeerText)
        std::string decrypted;  // its Decrypt of what it was given
    };

    // Runs the peer with `cipher` to decrypt and, when `settings` is not
    // empty, that settings file in place of the program folder's.
    PeerResult RunPeer(const std::string& cipher, const std::string& settings = "") {
        const std::string out = P("peer.out");
        std::remove(out.c_str());
        std::string command = std::string(kPeerOut) + "='" + out + "' " + kPeerCipher + "='" + cipher + "' ";
        if (!settings.empty()) {
            if (!jov::testing::IsDirectory(P("settings"))) Dir("settings");
            File("settings/" + std::string(CSettings::kFileName), settings);
            command += std::string(kPeerSettings) + "='" + P("settings") + "' ";
        }
        command += "'" + SelfPath() +
                   "' --gtest_filter=EncryptUtilsPeer.DISABLED_Run --gtest_also_run_disabled_tests >'" +
                   P("peer.log") + "' 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(0, status) << jov::testing::Read(P("peer.log"));
        EXPECT_TRUE(jov::testing::Exists(out)) << jov::testing::Read(P("peer.log"));
        const std::string text = jov::testing::Read(out);
        PeerResult result;
        const size_t newline = text.find('\n');
        if (newline != std::string::npos) {
            result.cipher = text.substr(0, newline);
            result.decrypted = text.substr(newline + 1, text.size() - newline - 2);
        }
        return result;
    }
};

TEST_F(EncryptUtilsProcessTest, TwoProcessesOnOneMachineShareTheKey) {
    auto& crypt = EncryptUtils::Instance();
    const PeerResult peer = RunPeer(crypt.Encrypt("from the parent"));
    EXPECT_EQ("from the parent", peer.decrypted);
    EXPECT_EQ(kPeerText, crypt.Decrypt(peer.cipher));
    EXPECT_EQ(crypt.Encrypt(kPeerText), peer.cipher);
}

TEST_F(EncryptUtilsProcessTest, AnotherPrefixGivesAnotherKey) {
    auto& crypt = EncryptUtils::Instance();
    const PeerResult peer = RunPeer(crypt.Encrypt("from the parent"), "LocalEncryptionPrefix=Other01\n");
    ASSERT_FALSE(peer.cipher.empty());
    EXPECT_NE(crypt.Encrypt(kPeerText), peer.cipher);
    // Under the wrong key the padding check refuses nearly always; either
    // way the text does not come back.
    EXPECT_NE("from the parent", peer.decrypted);
    EXPECT_NE(kPeerText, crypt.Decrypt(peer.cipher));
}

TEST_F(EncryptUtilsProcessTest, NoUsableKeyRefusesBothWays) {
    auto& crypt = EncryptUtils::Instance();
    const std::string cipher = crypt.Encrypt("from the parent");
    for (const char* settings : {"LocalEncryptionIV=not hex at all\n", "LocalEncryptionIV=00112233\n"}) {
        const PeerResult peer = RunPeer(cipher, settings);
        EXPECT_EQ("", peer.cipher) << settings;
        EXPECT_EQ("", peer.decrypted) << settings;
    }
}

// ---- reading the product UUID ---------------------------------------------------

class ProductUuidTest : public jov::testing::TempFolderTest {
protected:
    std::wstring W(const std::string& rel) const { return CCharacterConversion::GetUnicodeFromeUtf8(P(rel)); }
    std::string Read(const std::vector<std::wstring>& sources, bool& timedOut, DWORD timeoutMs = 10000) {
        return EncryptUtils::ReadProductUUIDForTesting(sources, timeoutMs, &timedOut);
    }
};

TEST_F(ProductUuidTest, FirstReadableSourceWithTextWins) {
    File("uuid", "  4C4C4544-0042-3510\r\n-8051-B4C04F4A4E32 \n");
    File("empty", "");
    File("blank", " \r\n");
    File("other", "other-id\n");
    // Longer than one read: the whole content counts, not the first piece.
    File("long", std::string(6000, ' ') + "after-the-first-chunk\n");
    Dir("folder");
    struct Case {
        std::vector<std::string> sources;
        std::string uuid;
    } cases[] = {
        {{"uuid", "other"}, "4C4C4544-0042-3510-8051-B4C04F4A4E32"},
        {{"missing", "other"}, "other-id"},
        {{"empty", "blank", "other"}, "other-id"},
        {{"folder", "other"}, "other-id"},
        {{"long"}, "after-the-first-chunk"},
        {{"missing", "empty"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> sources;
        for (const auto& s : c.sources) sources.push_back(W(s));
        bool timedOut = true;
        EXPECT_EQ(c.uuid, Read(sources, timedOut)) << c.sources.size() << " " << (c.sources.empty() ? "" : c.sources[0]);
        EXPECT_FALSE(timedOut);
    }
}

// The reads below use a pipe that this test holds open for writing (read
// and write, so opening never waits), so the reader sees data only when the
// test writes it and the end only when the test closes it.
TEST_F(ProductUuidTest, WaitsForContentThatArrivesInPieces) {
    ASSERT_EQ(0, ::mkfifo(P("pipe").c_str(), 0600));
    const int fd = ::open(P("pipe").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(5, ::write(fd, "1234-", 5));
    std::thread writer([&] {
        // Let the reader take the first piece before the rest is written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int pending = 1;
        while (::ioctl(fd, FIONREAD, &pending) == 0 && pending > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_EQ(0, pending);
        EXPECT_EQ(5, ::write(fd, "5678\n", 5));
        ::close(fd);
    });
    bool timedOut = true;
    EXPECT_EQ("1234-5678", Read({W("pipe")}, timedOut));
    EXPECT_FALSE(timedOut);
    writer.join();
}

TEST_F(ProductUuidTest, SourceThatNeverAnswersTimesOut) {
    ASSERT_EQ(0, ::mkfifo(P("stalled").c_str(), 0600));
    const int fd = ::open(P("stalled").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    File("later", "too-late");
    bool timedOut = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ("", Read({W("stalled"), W("later")}, timedOut, 100));
    EXPECT_TRUE(timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::close(fd);  // the abandoned reader sees the end and finishes by itself
}

}  // namespace
