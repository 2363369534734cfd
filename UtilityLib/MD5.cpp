#include "MD5.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

// Looked up once: naming the digest by EVP_md5() makes every reset look the
// implementation up again, which a hash per small file pays each time.
const EVP_MD* Md5Digest() {
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
}

}  // namespace

const MD5::byte MD5::PADDING[64] = {0x80};
const char MD5::HEX[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

MD5::MD5() : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr) throw std::bad_alloc();
    reset();
}

MD5::MD5(const void* input, size_t length) : MD5() { update(input, length); }

MD5::MD5(const std::string& text) : MD5() { update(text); }

MD5::MD5(std::ifstream& in) : MD5() { update(in); }

MD5::~MD5() { EVP_MD_CTX_free(Ctx(ctx)); }

void MD5::reset() {
    EVP_DigestInit_ex(Ctx(ctx), Md5Digest(), nullptr);
    std::memset(result, 0, sizeof result);
    finished = false;
}

void MD5::update(const void* input, size_t length) {
    if (length == 0) return;
    finished = false;
    EVP_DigestUpdate(Ctx(ctx), input, length);
}

void MD5::update(const std::string& text) { update(text.data(), text.size()); }

void MD5::update(std::ifstream& in) {
    if (!in) return;
    // Large reads: the stream's own buffer would cut them into small pieces.
    constexpr size_t kChunk = 256 * 1024;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    while (in) {
        in.read(chunk.get(), kChunk);
        const std::streamsize got = in.gcount();
        if (got > 0) update(chunk.get(), static_cast<size_t>(got));
    }
    in.close();
}

void MD5::finish() {
    if (finished) return;
    // The digest is taken from a copy, so the hash can go on after it.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned int length = 0;
    if (copy != nullptr && EVP_MD_CTX_copy_ex(copy, Ctx(ctx)) == 1) EVP_DigestFinal_ex(copy, result, &length);
    EVP_MD_CTX_free(copy);
    finished = true;
}

const MD5::byte* MD5::digest() {
    finish();
    return result;
}

std::string MD5::toString() {
    finish();
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = HEX[result[i] >> 4];
        text[2 * i + 1] = HEX[result[i] & 0x0F];
    }
    return text;
}
