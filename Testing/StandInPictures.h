// Real pictures for the stand-in to serve (the head picture, the games'
// icons and backgrounds): PNG files the client can decode and draw, each of
// one colour a test can look for on the screen.
#pragma once

#include <cstdint>
#include <string>

namespace jov::testing {

// A PNG of `width` x `height` pixels of the colour `rgb` (0xRRGGBB). When
// `mark` is not empty, the bottom row carries its bytes, one a pixel (as
// the pixel's red), so that pictures of the same colour still differ.
std::string SolidPicture(int width, int height, uint32_t rgb, const std::string& mark = std::string());

}  // namespace jov::testing
