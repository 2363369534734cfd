#!/bin/bash
# Builds the skin's art generator (C++ with cairo and libpng) in a temporary
# folder and runs it over Skin/, rewriting the committed PNGs. Needs g++,
# pkg-config, libcairo2-dev and libpng-dev; the build of the suite needs none
# of this.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -o "$work/SkinArt" "$here/SkinArt.cpp" $(pkg-config --cflags --libs cairo libpng)
"$work/SkinArt" "$here/.."
