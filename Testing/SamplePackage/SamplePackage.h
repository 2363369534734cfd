// The sample game (JovSampleGame) as the operator ships a client game: a zip
// with the game's program and its manifest ("q7manifest.data": the program
// to start and the game key enciphered with the manifest key setting),
// served by a package server whose file list the catalogue's game 1042
// points at, so the client's install road runs against loopback.
#pragma once

#include "OperatorStandIn.h"
#include "PackageServer.h"

#include <cstddef>
#include <string>

namespace jov::testing {

// The game key the package's manifest carries (32 hexadecimal characters).
inline constexpr const char* kSampleGameKey = "0123456789abcdef0123456789abcdef";
// The package's file name on the package server.
inline constexpr const char* kSamplePackageName = "1042.zip";

// The zip bytes of the sample game's package, made from the program at
// `sampleGameProgram`; `scratchFolder` takes a temporary file. Throws
// std::runtime_error when the program cannot be read or the zip written.
std::string MakeSampleGamePackage(const std::string& sampleGameProgram, const std::string& scratchFolder);

// Adds the package to `server` (before its Start; `dropAfter` > 0 makes the
// first transfer end after that many bytes, so the download must resume)
// and, once it runs, points the stand-in's game 1042 at its file list.
void AddSampleGamePackage(PackageServer& server, const std::string& package, size_t dropAfter = 0);
void PointSampleGameAt(OperatorStandIn& standIn, const PackageServer& server);

}  // namespace jov::testing
