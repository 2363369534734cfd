// A game manifest's "SecretKey" for tests: the game key enciphered with the
// suite's manifest key, as the game store writes it.
#pragma once

#include "CSettings.h"
#include "utility.h"

#include <cstdlib>
#include <string>
#include <vector>

inline std::string Encipher(const std::string& plain) {
    const std::string hex = CSettings::Get("ManifestKey");
    unsigned char key[16] = {};
    for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i)
        key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    std::vector<unsigned char> cipher(utility::aes_encrypt_size(static_cast<int>(plain.size())));
    int length = 0;
    utility::aes_encrypt(reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()), key,
                         key, cipher.data(), &length);
    char* base64 = utility::Base64Encode(cipher.data(), static_cast<unsigned long>(length));
    std::string text = base64 ? base64 : "";
    std::free(base64);
    return text;
}
