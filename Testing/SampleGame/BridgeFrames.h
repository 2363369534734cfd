// The game's side of the bridge's frame encoding: a frame is the one-line
// Base64 text of the AES-128-CBC (PKCS#7) encryption of a JSON text, under the
// game's key and the IV that the client and every game share.
#pragma once

#include <string>

namespace bridge_frames {

// The settings key of the IV (32 hexadecimal characters) the client's
// bridge and every game share.
inline constexpr const char* kIvSetting = "BridgeIV";

// 32 hexadecimal characters (either case) to 16 bytes; false for anything else.
bool ParseHex16(const std::string& text, unsigned char out[16]);

// The frame for `plain` (without the TAB); empty on failure.
std::string Encrypt(const std::string& plain, const unsigned char key[16], const unsigned char iv[16]);

// The text in a frame, up to its first NUL; false when the frame is not
// Base64 or does not decrypt with its padding intact.
bool Decrypt(const std::string& frame, const unsigned char key[16], const unsigned char iv[16], std::string& plain);

}  // namespace bridge_frames
