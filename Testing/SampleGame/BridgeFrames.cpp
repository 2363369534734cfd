/*
 * Turns a text into a Base64 frame and back, with the AES and Base64 work done by utility. Each
 * direction goes through an intermediate byte buffer and reports failure by its return value: an
 * empty string or false.
 */
#include "BridgeFrames.h"

#include "utility.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bridge_frames {

bool ParseHex16(const std::string& text, unsigned char out[16]) { return utility::HexToBytes(text, out, 16); }

std::string Encrypt(const std::string& plain, const unsigned char key[16], const unsigned char iv[16]) {
    // The buffer is sized from the plain length before encrypting; only the cipherLength bytes
    // reported back are encoded.
    std::vector<unsigned char> cipher(static_cast<size_t>(utility::aes_encrypt_size(static_cast<int>(plain.size()))));
    int cipherLength = 0;
    if (!utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()), key,
                              iv, cipher.data(), &cipherLength))
        return {};
    char* text = utility::Base64Encode(cipher.data(), static_cast<unsigned long>(cipherLength));
    if (text == nullptr) return {};
    std::string frame(text);
    // The encoder's buffer is the caller's to free, and frame already holds its own copy.
    std::free(text);
    return frame;
}

bool Decrypt(const std::string& frame, const unsigned char key[16], const unsigned char iv[16], std::string& plain) {
    auto [cipher, length] = utility::Base64Decode(frame.c_str());
    if (cipher == nullptr) return false;
    std::vector<unsigned char> out(length + 1);
    int outLength = 0;
    bool ok = utility::aes_decrypt(cipher, static_cast<int>(length), key, iv, out.data(), &outLength);
    // Freed before the result is tested, so a failed decryption releases it too.
    std::free(cipher);
    if (!ok) return false;
    plain.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(outLength));
    // Without a NUL, find gives npos, which erase would reject with an exception; min turns it
    // into size(), which erases nothing.
    plain.erase(std::min(plain.find('\0'), plain.size()));
    return true;
}

}  // namespace bridge_frames
