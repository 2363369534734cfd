#include "utility.h"

#include "Base64Table.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace utility {

namespace {

constexpr int kAesBlock = 16;

// Fetched once: OpenSSL 3 otherwise looks the implementation up again at
// every initialisation, which costs more than ciphering a short message.
const EVP_CIPHER* Aes128Cbc() {
    static const EVP_CIPHER* s_cipher = [] {
        const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        if (!fetched) ERR_clear_error();
        return fetched ? fetched : EVP_aes_128_cbc();
    }();
    return s_cipher;
}

// One AES-128-CBC pass (update and final) with PKCS#7 padding. On failure
// the OpenSSL error queue is either written to standard output (`report`) or
// cleared: a stale entry would otherwise be taken for a later TLS error on
// the same thread.
// This thread's cipher context, made once: a new one for every message
// costs two allocations and their release. The pointer is trivially
// destructible, so a call from a destructor that runs after the thread's
// own ones (a static's at exit) still sees that it is gone and makes its own.
thread_local EVP_CIPHER_CTX* t_cipherContext = nullptr;
thread_local bool t_cipherContextGone = false;
struct CipherContextReaper {
    bool armed = false;
    ~CipherContextReaper() {
        EVP_CIPHER_CTX_free(t_cipherContext);
        t_cipherContext = nullptr;
        t_cipherContextGone = true;
    }
};
thread_local CipherContextReaper t_cipherContextReaper;

// The thread's context, or one of its own (`owned`) once the thread's is gone.
EVP_CIPHER_CTX* CipherContext(bool& owned) {
    owned = false;
    if (t_cipherContext == nullptr && !t_cipherContextGone) {
        t_cipherContextReaper.armed = true;   // registers its destructor for this thread
        t_cipherContext = EVP_CIPHER_CTX_new();
    }
    if (t_cipherContext != nullptr) return t_cipherContext;
    owned = true;
    return EVP_CIPHER_CTX_new();
}

bool RunCipher(bool encrypt, const unsigned char* in, int inLength, const unsigned char* key,
               const unsigned char* iv, unsigned char* out, int* outLength, bool report) {
    if (!outLength) return false;
    *outLength = 0;
    if (inLength < 0 || (!in && inLength > 0) || !key || !iv || !out) return false;
    static const unsigned char kNothing = 0;

    // Every use sets cipher, key, IV and direction afresh.
    bool owned = false;
    EVP_CIPHER_CTX* ctx = CipherContext(owned);
    bool ok = ctx != nullptr &&
              EVP_CipherInit_ex(ctx, Aes128Cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1;
    int produced = 0;
    if (ok) ok = EVP_CipherUpdate(ctx, out, &produced, inLength > 0 ? in : &kNothing, inLength) == 1;
    if (ok) {
        *outLength = produced;
        int last = 0;
        ok = EVP_CipherFinal_ex(ctx, out + produced, &last) == 1;
        if (ok) *outLength += last;
    }
    if (owned) EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        if (report) {
            std::fputs("An error occurred\n", stdout);
            ERR_print_errors_fp(stdout);
            std::fflush(stdout);
        } else {
            ERR_clear_error();
        }
    }
    return ok;
}

}  // namespace

bool aes_encrypt(const unsigned char* in, int inLength, const unsigned char* key, const unsigned char* iv,
                 unsigned char* out, int* outLength) {
    return RunCipher(true, in, inLength, key, iv, out, outLength, false);
}

bool aes_decrypt(const unsigned char* in, int inLength, const unsigned char* key, const unsigned char* iv,
                 unsigned char* out, int* outLength) {
    return RunCipher(false, in, inLength, key, iv, out, outLength, false);
}

char* Base64Encode(const unsigned char* data, unsigned long length) {
    if (!data || length == 0) return nullptr;
    const unsigned long groups = length / 3 + (length % 3 ? 1 : 0);
    if (groups > (static_cast<unsigned long>(-1) - 1) / 4) return nullptr;
    char* text = static_cast<char*>(std::calloc(groups * 4 + 1, 1));
    if (!text) return nullptr;
    char* out = text;
    for (unsigned long i = 0; i < length; i += 3, out += 4) {
        const unsigned long left = length - i;
        JOVBase64::EncodeGroup(data + i, left >= 3 ? 3 : static_cast<int>(left), out);
    }
    return text;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes the `chars` characters of `text` that are not blanks (a multiple of
// four, counted beforehand) into `out`, which has room for chars / 4 * 3
// bytes. The count of bytes, or -1 on a character outside the alphabet or
// misplaced padding.
long DecodeSkippingBlanks(const char* text, size_t length, size_t chars, unsigned char* out) {
    const size_t groups = chars / 4;
    size_t group = 0, filled = 0;
    char quad[4];
    long produced = 0;
    for (size_t i = 0; i < length; ++i) {
        if (IsBlank(text[i])) continue;
        quad[filled++] = text[i];
        if (filled < 4) continue;
        filled = 0;
        ++group;
        const int n = JOVBase64::DecodeGroup(quad, group == groups, out + produced);
        if (n < 0) return -1;
        produced += n;
    }
    return produced;
}

size_t CountNonBlank(const char* text, size_t length) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) count += IsBlank(text[i]) ? 0 : 1;
    return count;
}

}  // namespace

std::pair<unsigned char*, unsigned long> Base64Decode(const char* text, unsigned int /*count*/) {
    if (!text) return {nullptr, 0};
    const size_t length = std::strlen(text);
    const size_t chars = CountNonBlank(text, length);
    if (chars == 0 || chars % 4 != 0) return {nullptr, 0};
    auto* bytes = static_cast<unsigned char*>(std::malloc(chars / 4 * 3 + 1));
    if (!bytes) return {nullptr, 0};
    const long produced = DecodeSkippingBlanks(text, length, chars, bytes);
    if (produced < 0) {
        std::free(bytes);
        return {nullptr, 0};
    }
    bytes[produced] = 0;
    return {bytes, static_cast<unsigned long>(produced)};
}

bool Base64DecodeInto(const char* text, size_t length, std::vector<unsigned char>& out) {
    out.clear();
    if (!text) return false;
    const size_t chars = CountNonBlank(text, length);
    if (chars == 0 || chars % 4 != 0) return false;
    out.resize(chars / 4 * 3);
    const long produced = DecodeSkippingBlanks(text, length, chars, out.data());
    if (produced < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(produced));
    return true;
}

char* AES_CBC_BASE64_Encrypt(const unsigned char* in, int inLength, const unsigned char* key, int keyLength,
                             int* outLength, const unsigned char* iv) {
    if (outLength) *outLength = 0;
    if (keyLength != kAesBlock || inLength < 0 || inLength > 0x7FFFFFFF - 2 * kAesBlock) return nullptr;
    const int room = aes_encrypt_size(inLength);
    auto* cipher = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(room)));
    if (!cipher) return nullptr;
    int cipherLength = 0;
    char* text = nullptr;
    if (RunCipher(true, in, inLength, key, iv, cipher, &cipherLength, true)) {
        text = Base64Encode(cipher, static_cast<unsigned long>(cipherLength));
        if (text && outLength) *outLength = cipherLength;
    }
    std::free(cipher);
    return text;
}

unsigned char* AES_CBC_BASE64_Decrypt(const char* in, int length, const unsigned char* key, int keyLength,
                                      int* outLength, const unsigned char* iv) {
    if (outLength) *outLength = 0;
    if (!in || length <= 0 || keyLength != kAesBlock) return nullptr;
    const std::string text(in, strnlen(in, static_cast<size_t>(length)));
    auto [cipher, cipherLength] = Base64Decode(text.c_str());
    if (!cipher) return nullptr;
    unsigned char* plain = nullptr;
    if (cipherLength <= 0x7FFFFFFFul - 1) plain = static_cast<unsigned char*>(std::malloc(cipherLength + 1));
    int plainLength = 0;
    if (plain && RunCipher(false, cipher, static_cast<int>(cipherLength), key, iv, plain, &plainLength, true)) {
        plain[plainLength] = 0;
        if (outLength) *outLength = plainLength;
    } else {
        std::free(plain);
        plain = nullptr;
    }
    std::free(cipher);
    return plain;
}

bool HexToBytes(const std::string& text, unsigned char* out, size_t size) {
    if (out == nullptr || text.size() != 2 * size) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

}  // namespace utility
