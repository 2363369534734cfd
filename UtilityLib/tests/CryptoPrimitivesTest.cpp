// AES-128-CBC, Base64 and MD5 primitives: published vectors, round trips
// against OpenSSL as an independent oracle, and the failures callers rely on.
#include "CZBase64.h"
#include "MD5.h"
#include "utility.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time, high digit first, so "2b7e" gives 0x2b, 0x7e. The bound i + 1 < size
// keeps substr on whole pairs: an odd last digit is dropped, and an empty text gives no bytes.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes lower-case digits, high nibble first (0xd4 becomes "d4"). The expected digests and cipher
// texts are spelled in lower case too and are compared as text, so the case matters.
std::string ToHex(const unsigned char* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 15]);
    }
    return out;
}

// The generator's sequence for a given seed is fixed by the C++ standard, so a failing case comes
// back with the same bytes in every run. Each byte is the low eight bits of one draw.
Bytes RandomBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<unsigned char>(rng());
    return out;
}

std::string OpenSslMd5(const Bytes& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A non-fatal check, because the fatal ASSERT macros can't be used in a function that returns
    // a value. The call sets len to the digest's real size, 16 for MD5, which is less than the
    // buffer holds.
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr));
    return ToHex(md, len);
}

std::string OpenSslBase64(const Bytes& data) {
    // Four characters for each started group of three bytes, plus one for the terminator
    // EVP_EncodeBlock writes but leaves out of its result. For 100 bytes that is 4 * 34 + 1 = 137,
    // and the resize to 136 drops the terminator again.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Lets a unique_ptr own the buffers the utility functions return, which are released with free and
// not delete. They are then also released when an ASSERT leaves the test early.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// ---- MD5 ------------------------------------------------------------------

struct Md5Vector {
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, Rfc1321SuiteThroughEveryInput) {
    for (const auto& v : kRfc1321) {
        const std::string text = v.text;
        EXPECT_EQ(v.digest, MD5(text).toString()) << '"' << text << '"';
        EXPECT_EQ(v.digest, MD5(text.data(), text.size()).toString()) << text;

        MD5 piecewise;  // byte by byte crosses every block boundary
        for (char c : text) piecewise.update(&c, 1);
        EXPECT_EQ(v.digest, piecewise.toString()) << text;
        // Reads the raw digest after toString has already produced the text form, so both must
        // come from the same finished value, whichever is asked for first.
        EXPECT_EQ(v.digest, ToHex(piecewise.digest(), 16)) << text;
    }
}

TEST(Md5Test, AgreesWithOpenSslAroundBlockBoundaries) {
    // MD5 appends one marker byte and an eight-byte length. 55 bytes just fill one 64-byte block
    // (55 + 1 + 8), while 56 need a second. 119 and 120 are the same edge one block later, and the
    // sizes around 64 and 128 test full blocks.
    for (size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u, 4097u}) {
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(OpenSslMd5(data), MD5(data.data(), data.size()).toString()) << size;

        MD5 split;  // uneven pieces
        // 37 does not divide 64, so pieces straddle the block edges: the second one covers bytes
        // 37 to 73. The min shortens the last piece, as with size 55, which is fed as 37 and 18.
        for (size_t at = 0; at < size; at += 37) split.update(data.data() + at, std::min<size_t>(37, size - at));
        EXPECT_EQ(OpenSslMd5(data), split.toString()) << size;
    }
}

// Asking for a digest must not disturb the running state. After 100 bytes, 36 wait in an
// unfinished block; if the padding were written into that state, the 200 bytes added later would
// give a wrong result.
TEST(Md5Test, DigestDoesNotEndTheHashAndResetStartsOver) {
    const Bytes data = RandomBytes(300, 7);
    MD5 md5(data.data(), 100);
    EXPECT_EQ(OpenSslMd5(Bytes(data.begin(), data.begin() + 100)), md5.toString());
    md5.update(data.data() + 100, 200);
    EXPECT_EQ(OpenSslMd5(data), md5.toString());
    EXPECT_EQ(md5.toString(), md5.toString());  // idempotent
    md5.reset();
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", md5.toString());
}

class Md5StreamTest : public jov::testing::TempFolderTest {};

TEST_F(Md5StreamTest, FileStreamIsHashedToItsEndAndClosed) {
    // Larger than several BUFFER_SIZE chunks and not a multiple of one.
    const Bytes data = RandomBytes(3 * MD5::BUFFER_SIZE + 123, 11);
    // Built from iterators and not from a C string, since the random data contains zero bytes that
    // would cut it short.
    File("game.pak", std::string(data.begin(), data.end()));
    std::ifstream in(P("game.pak"), std::ios::binary);
    // The final read gets only 123 bytes, and a short read sets the stream's fail bit along with
    // end of file. Those bytes must still be hashed, so the loop can't simply stop at the first
    // failed read.
    MD5 md5(in);
    EXPECT_EQ(OpenSslMd5(data), md5.toString());
    // The constructor closes the stream although the caller opened it, so a caller can't go on
    // reading from it afterwards.
    EXPECT_FALSE(in.is_open());

    std::ifstream missing(P("missing.pak"), std::ios::binary);  // failed stream: nothing hashed
    MD5 none(missing);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", none.toString());
}

// ---- CZBase64 ---------------------------------------------------------------

struct Base64Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Base64Vector kRfc4648[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(CZBase64Test, EncodesAndDecodesTheRfc4648Vectors) {
    CZBase64 base64;
    for (const auto& v : kRfc4648) {
        const int plainLength = static_cast<int>(std::strlen(v.plain));
        const int encodedLength = static_cast<int>(std::strlen(v.encoded));
        char text[16] = {};
        // The returned count leaves out any terminator. Both directions are therefore compared
        // through strings of explicit length, which also works for the empty vector.
        EXPECT_EQ(encodedLength, base64.EncodeBase64(reinterpret_cast<const unsigned char*>(v.plain), plainLength, text, sizeof text))
            << v.plain;
        EXPECT_EQ(v.encoded, std::string(text, static_cast<size_t>(encodedLength)));

        unsigned char bytes[16] = {};
        EXPECT_EQ(plainLength, base64.DecodeBase64(v.encoded, encodedLength, bytes, sizeof bytes)) << v.encoded;
        EXPECT_EQ(v.plain, std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(plainLength)));
    }
}

TEST(CZBase64Test, EveryByteValueRoundTrips) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    CZBase64 base64;
    std::string text(400, '\0');
    const int n = base64.EncodeBase64(all.data(), 256, text.data(), 400);
    // 256 bytes are 85 full groups and one byte over, so 86 groups of four characters. This check
    // is fatal because n then sizes the text and is passed on as the input length.
    ASSERT_EQ(344, n);
    text.resize(static_cast<size_t>(n));
    EXPECT_EQ(OpenSslBase64(all), text);
    Bytes back(256);
    EXPECT_EQ(256, base64.DecodeBase64(text.data(), n, back.data(), 256));  // an exact-size buffer is enough
    EXPECT_EQ(all, back);
}

TEST(CZBase64Test, ShortOutputBufferStopsBeforeTheGroupThatDoesNotFit) {
    CZBase64 base64;
    const unsigned char six[] = "foobar";
    char text[8] = "#######";
    // "foobar" needs eight characters and only seven are allowed. The first group is written, the
    // second would end at eight, so the call returns -1 with the last three marks untouched. A
    // caller must not take -1 to mean that the buffer is unchanged.
    EXPECT_EQ(-1, base64.EncodeBase64(six, 6, text, 7));
    EXPECT_EQ("Zm9v###", std::string(text, 7));  // the first group stays

    unsigned char bytes[8] = {};
    // The same rule when decoding: six bytes don't fit in five, so only the first three are
    // written before the failure.
    EXPECT_EQ(-1, base64.DecodeBase64("Zm9vYmFy", 8, bytes, 5));
    EXPECT_EQ("foo", std::string(reinterpret_cast<char*>(bytes), 3));
    // A padded last group needs room only for the bytes it stands for.
    EXPECT_EQ(1, base64.DecodeBase64("Zg==", 4, bytes, 1));
    EXPECT_EQ(4, base64.DecodeBase64("Zm9vYg==", 8, bytes, 4));
    // One '=' leaves two bytes in the group, one more than the buffer takes.
    EXPECT_EQ(-1, base64.DecodeBase64("Zm8=", 4, bytes, 1));
}

TEST(CZBase64Test, MalformedInputIsRejected) {
    // Every entry but the first has a length divisible by four, so a length check alone would let
    // them through; they must fail on their characters or on where the padding stands.
    const char* bad[] = {
        "Zm9vY",     // not a multiple of four
        "Zm9*",      // outside the alphabet
        "Zm 9",      // blank
        "Zm9v\nYmF", // line break
        "Zg=v",      // padding followed by data
        "Z===",      // too much padding
        "====",
        "Zg==Zm9v",  // padding before the end
        "Zm9=Zm9v",
    };
    CZBase64 base64;
    for (const char* text : bad) {
        unsigned char bytes[16];
        EXPECT_EQ(-1, base64.DecodeBase64(text, static_cast<int>(std::strlen(text)), bytes, sizeof bytes)) << text;
    }
    unsigned char bytes[4];
    // Empty input is a success of zero bytes here, whereas utility::Base64Decode treats an empty
    // text as a failure.
    EXPECT_EQ(0, base64.DecodeBase64("", 0, bytes, sizeof bytes));
    // -4 is divisible by four, so the sign has to be checked separately from the remainder.
    EXPECT_EQ(-1, base64.DecodeBase64("Zm9v", -4, bytes, sizeof bytes));
    EXPECT_EQ(-1, base64.EncodeBase64(bytes, -1, nullptr, 0));
}

// ---- utility: Base64 ----------------------------------------------------------

TEST(UtilityBase64Test, EncodeIsOneLineStandardBase64) {
    for (size_t size : {1u, 2u, 3u, 57u, 100u, 1000u}) {  // 57 and more: a line-wrapping encoder would break
        const Bytes data = RandomBytes(size, static_cast<unsigned>(size) + 100);
        std::unique_ptr<char, FreeDeleter> text(utility::Base64Encode(data.data(), size));
        ASSERT_TRUE(text) << size;
        EXPECT_EQ(OpenSslBase64(data), text.get()) << size;
        if (size == 100) {
            // A fixed figure beside the comparison with OpenSSL: 100 bytes make 34 groups, hence
            // 136 characters with no line breaks among them.
            EXPECT_EQ(136u, std::strlen(text.get()));
        }

        // With a length of 0 the decoder measures the text itself, up to its terminator.
        auto [bytes, length] = utility::Base64Decode(text.get(), 0);
        // Ownership is taken before the check below, so no path leaks the buffer; a null pointer
        // is simply not freed.
        std::unique_ptr<unsigned char, FreeDeleter> owner(bytes);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(data, Bytes(bytes, bytes + length));
        // The buffer has one zero byte more than the reported length, which does not count it.
        EXPECT_EQ(0, bytes[length]);  // usable as text
    }
    // Nothing to encode gives null and not an empty string, so callers must test the result before
    // using it.
    EXPECT_EQ(nullptr, utility::Base64Encode(reinterpret_cast<const unsigned char*>("x"), 0));
}

TEST(UtilityBase64Test, DecodeSkipsWhiteSpaceAndRejectsEverythingElse) {
    struct Case {
        const char* text;
        const char* plain;  // null: must fail
    } cases[] = {
        {"Zm9vYmFy", "foobar"},
        {"Zm9v\r\nYmFy\r\n", "foobar"},
        {" Zm9v\tYg= =\n", "foob"},
        {"Zm9vYmFy!", nullptr},
        {"Zm9v-_==", nullptr},   // URL-safe alphabet is not this one
        {"Zm9vY", nullptr},      // missing padding
        {"Zm9vYg=", nullptr},
        {"Zg==Zg==", nullptr},
        {"Zg=a", nullptr},
        {"", nullptr},
        {" \r\n", nullptr},
    };
    // The decoder into a reused buffer agrees with it, whatever the buffer
    // held before.
    Bytes reused(5, 0xAB);
    // Each text goes through both decoders. The vector carries over from one case to the next, so
    // a failure straight after a success shows that the old bytes are cleared and not left to look
    // like a result.
    for (const auto& c : cases) {
        auto [bytes, length] = utility::Base64Decode(c.text, 0);
        std::unique_ptr<unsigned char, FreeDeleter> owner(bytes);
        const bool decoded = utility::Base64DecodeInto(c.text, std::strlen(c.text), reused);
        if (!c.plain) {
            EXPECT_EQ(nullptr, bytes) << '"' << c.text << '"';
            EXPECT_EQ(0u, length) << c.text;
            EXPECT_FALSE(decoded) << c.text;
            EXPECT_TRUE(reused.empty()) << c.text;
        } else {
            // Fatal, because the next check builds a string from this pointer.
            ASSERT_TRUE(bytes) << c.text;
            EXPECT_EQ(c.plain, std::string(reinterpret_cast<char*>(bytes), length)) << c.text;
            EXPECT_TRUE(decoded) << c.text;
            EXPECT_EQ(c.plain, std::string(reused.begin(), reused.end())) << c.text;
        }
    }
    // A null text must be refused before its length is measured, since 0 otherwise asks for just
    // that.
    EXPECT_EQ(nullptr, utility::Base64Decode(nullptr, 0).first);
    EXPECT_FALSE(utility::Base64DecodeInto(nullptr, 0, reused));
    // Only the given length is read: what follows it does not count.
    ASSERT_TRUE(utility::Base64DecodeInto("Zm9vYmFy!!!!", 8, reused));
    EXPECT_EQ("foobar", std::string(reused.begin(), reused.end()));
}

// ---- utility: AES-128-CBC ----------------------------------------------------

// NIST SP 800-38A, F.2.1 (CBC-AES128.Encrypt).
const char kNistKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kNistIv[] = "000102030405060708090a0b0c0d0e0f";
// Four blocks of 16 bytes. The expected cipher text below covers these four only and has no
// padding block.
const char kNistPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kNistCipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

TEST(AesTest, NistKnownAnswerWithPaddingBlock) {
    const Bytes key = FromHex(kNistKey), iv = FromHex(kNistIv), plain = FromHex(kNistPlain);
    Bytes cipher(utility::aes_encrypt_size(64));
    int length = 0;
    ASSERT_TRUE(utility::aes_encrypt(plain.data(), 64, key.data(), iv.data(), cipher.data(), &length));
    ASSERT_EQ(80, length);  // a whole block of padding after 64 bytes
    // Only the first 64 bytes can be compared with the published vector. The fifth block is the
    // padding, which the decryption below checks by returning a length of 64.
    EXPECT_EQ(kNistCipher, ToHex(cipher.data(), 64));

    Bytes back(80);
    ASSERT_TRUE(utility::aes_decrypt(cipher.data(), 80, key.data(), iv.data(), back.data(), &length));
    EXPECT_EQ(64, length);
    EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + 64));
}

TEST(AesTest, CipherLengthsAndRoundTrips) {
    const Bytes key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
    // Sizes on both sides of the block edges, plus zero, where the vector's data pointer may be
    // null and encryption must still succeed.
    for (int size : {0, 1, 15, 16, 17, 31, 32, 200, 255, 256, 1000}) {
        const Bytes plain = RandomBytes(static_cast<size_t>(size), static_cast<unsigned>(size) + 3);
        // Exact-size buffers, so a sanitizer build catches any write past them.
        Bytes cipher(static_cast<size_t>(utility::aes_encrypt_size(size)));
        // Starts at -1, as plainLength does below, so a call that never writes the length is
        // noticed even where the right answer is 0.
        int length = -1;
        ASSERT_TRUE(utility::aes_encrypt(plain.data(), size, key.data(), iv.data(), cipher.data(), &length)) << size;
        // Padding adds between 1 and 16 bytes: 15 grows to 16, but 16 grows to 32, and an empty
        // text still takes one block.
        EXPECT_EQ((size / 16 + 1) * 16, length) << size;

        Bytes back(static_cast<size_t>(length));
        int plainLength = -1;
        ASSERT_TRUE(utility::aes_decrypt(cipher.data(), length, key.data(), iv.data(), back.data(), &plainLength)) << size;
        EXPECT_EQ(size, plainLength);
        EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + plainLength));
    }
}

TEST(AesTest, DecryptFailures) {
    const Bytes key = FromHex(kNistKey), iv = FromHex(kNistIv);
    // 20 bytes fill one block and 4 bytes of the next, leaving 12 bytes of padding, each with the
    // value 0x0c.
    const Bytes plain = RandomBytes(20, 5);
    Bytes cipher(32);
    int length = 0;
    ASSERT_TRUE(utility::aes_encrypt(plain.data(), 20, key.data(), iv.data(), cipher.data(), &length));
    ASSERT_EQ(32, length);

    Bytes out(64);
    int outLength = 0;
    // A wrong key still yields valid padding about once in 256 times. With the key, vector and
    // text all fixed, the outcome is the same in every run.
    Bytes otherKey = key;
    otherKey[0] ^= 1;
    EXPECT_FALSE(utility::aes_decrypt(cipher.data(), 32, otherKey.data(), iv.data(), out.data(), &outLength));
    // The first block is handed out before the last one is checked, so after a failure the output
    // holds meaningless bytes and the length is not zero. Callers must go by the return value.
    EXPECT_EQ(16, outLength);  // only what came before the padding check

    Bytes damaged = cipher;
    // In CBC a changed cipher bit flips the same bit one block later, so byte 15 alters plain byte
    // 31: 0x0c becomes 0x4c, more than a block's worth of padding.
    damaged[15] ^= 0x40;  // flips a bit of the last block's padding
    EXPECT_FALSE(utility::aes_decrypt(damaged.data(), 32, key.data(), iv.data(), out.data(), &outLength));

    EXPECT_FALSE(utility::aes_decrypt(cipher.data(), 31, key.data(), iv.data(), out.data(), &outLength));
    // The thread's cipher serves on after each failure, the partial block
    // of the last one forgotten.
    ASSERT_TRUE(utility::aes_decrypt(cipher.data(), 32, key.data(), iv.data(), out.data(), &outLength));
    EXPECT_EQ(plain, Bytes(out.begin(), out.begin() + outLength));
    // No valid cipher text is empty, since even an empty plain text encrypts to 16 bytes. The -16
    // below is a whole number of blocks and so must be refused for its sign.
    EXPECT_FALSE(utility::aes_decrypt(cipher.data(), 0, key.data(), iv.data(), out.data(), &outLength));
    EXPECT_FALSE(utility::aes_decrypt(cipher.data(), -16, key.data(), iv.data(), out.data(), &outLength));
    EXPECT_FALSE(utility::aes_decrypt(nullptr, 16, key.data(), iv.data(), out.data(), &outLength));
    EXPECT_FALSE(utility::aes_encrypt(plain.data(), 20, nullptr, iv.data(), out.data(), &outLength));
    EXPECT_FALSE(utility::aes_encrypt(plain.data(), 20, key.data(), iv.data(), out.data(), nullptr));
}

TEST(AesTest, Base64PairRoundTripsAndRefusesBadInput) {
    const Bytes key = FromHex(kNistKey), iv = FromHex(kNistIv);
    const std::string plain = "the quick brown fox";
    int cipherLength = 0;
    std::unique_ptr<char, FreeDeleter> text(utility::AES_CBC_BASE64_Encrypt(
        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()), key.data(), 16, &cipherLength, iv.data()));
    ASSERT_TRUE(text);
    // The length reported is that of the raw cipher, not of the text: 19 bytes pad to 32, which
    // Base64 turns into 11 groups, or 44 characters.
    EXPECT_EQ(32, cipherLength);
    EXPECT_EQ(44u, std::strlen(text.get()));

    int plainLength = 0;
    std::unique_ptr<unsigned char, FreeDeleter> back(
        utility::AES_CBC_BASE64_Decrypt(text.get(), static_cast<int>(std::strlen(text.get())), key.data(), 16, &plainLength, iv.data()));
    ASSERT_TRUE(back);
    // Built without a length on purpose: this holds only if the decrypted buffer ends with a zero
    // byte.
    EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(back.get())));
    EXPECT_EQ(static_cast<int>(plain.size()), plainLength);

    Bytes otherKey = key;
    otherKey[3] ^= 0x10;
    const std::string encoded = text.get();
    EXPECT_EQ(nullptr, utility::AES_CBC_BASE64_Decrypt(encoded.c_str(), 44, otherKey.data(), 16, &plainLength, iv.data()));
    EXPECT_EQ(nullptr, utility::AES_CBC_BASE64_Decrypt("not*base64", 10, key.data(), 16, &plainLength, iv.data()));
    // The key buffer holds just 16 bytes, so a stated size of 32, or 24 below, has to be refused
    // before the key is read.
    EXPECT_EQ(nullptr, utility::AES_CBC_BASE64_Decrypt(encoded.c_str(), 44, key.data(), 32, &plainLength, iv.data()));
    EXPECT_EQ(nullptr, utility::AES_CBC_BASE64_Encrypt(key.data(), 16, key.data(), 24, &cipherLength, iv.data()));
}

}  // namespace

TEST(HexToBytes, TakesExactlyTwoHexCharactersPerByte) {
    unsigned char out[4] = {};
    ASSERT_TRUE(utility::HexToBytes("00fFa09B", out, 4));
    EXPECT_EQ(0x00, out[0]);
    EXPECT_EQ(0xFF, out[1]);
    EXPECT_EQ(0xA0, out[2]);
    EXPECT_EQ(0x9B, out[3]);
    // The first four have the wrong length for four bytes. The last three have exactly eight
    // characters and fail on one of them: a blank or an "0x" prefix, which the standard number
    // parsers would accept, and a letter past f.
    for (const char* bad : {"", "00ff", "00ffa09", "00ffa09b0", "00ffa0 b", "0xffa09b", "00ffa0gb"})
        EXPECT_FALSE(utility::HexToBytes(bad, out, 4)) << '"' << bad << '"';
    EXPECT_FALSE(utility::HexToBytes("00", nullptr, 1));
}
