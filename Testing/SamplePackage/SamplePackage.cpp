#include "SamplePackage.h"

#include "ManifestTestSupport.h"
#include "StandInGameCentre.h"
#include "TestZip.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace jov::testing {

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string MakeSampleGamePackage(const std::string& sampleGameProgram, const std::string& scratchFolder) {
    const std::string program = ReadAll(sampleGameProgram);
    if (program.empty()) throw std::runtime_error("empty program " + sampleGameProgram);
    const std::string manifest =
        "{\"ExeRelativePath\":\"JovSampleGame\",\"SecretKey\":\"" + Encipher(kSampleGameKey) + "\"}";
    const std::string zip = scratchFolder + "/sample-package-" + std::to_string(::getpid()) + ".zip";
    test_zip::Write(zip, {{"q7manifest.data", manifest}, {"JovSampleGame", program}});
    std::string bytes = ReadAll(zip);
    // The bytes are already in memory, so a failed removal is swallowed and the package is still
    // returned.
    std::error_code ignored;
    std::filesystem::remove(zip, ignored);
    return bytes;
}

void AddSampleGamePackage(PackageServer& server, const std::string& package, size_t dropAfter) {
    // A cut must fall inside the body: for 100 bytes, 40 drops mid-transfer, while 0 or 100 serves
    // the package whole.
    if (dropAfter > 0 && dropAfter < package.size())
        server.AddFile(kSamplePackageName, package, PackageServer::Fault::DropMidBody, dropAfter, 1);
    else
        server.AddFile(kSamplePackageName, package);
}

void PointSampleGameAt(OperatorStandIn& standIn, const PackageServer& server) {
    // The lookup yields a copy, so the new address counts only after SetGame; without game 1042
    // nothing changes.
    std::optional<StandInGame> game = standIn.GameCentre().FindGame("1042");
    if (!game) return;
    game->url = server.ListUrl();
    standIn.GameCentre().SetGame(*game);
}

}  // namespace jov::testing
