// Linked into the test programs of the suite's libraries and their peers: a
// program started from the build tree gets a private temporary program
// folder for its whole life, so the logs, settings and user files its code
// writes never land in the build tree. A copy of a program run from a
// program folder of its own (as some tests do) keeps that folder.
//
// The folder goes when the program ends normally. A peer a test starts may
// not: tests kill their stand-in games and crash their crash peers on
// purpose. So a program started by a test (it inherits the test's private
// home, JOV_TEST_HOME) makes its folder in the test's private folder, which
// the test removes when it ends; others make it in $TMPDIR, else /tmp.
#include "FileOps.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string g_folder;

void RemoveFolder() {
    if (g_folder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(g_folder, error);
}

bool InBuildTree() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return false;
    const std::filesystem::path tree = std::filesystem::weakly_canonical(JOV_BUILD_TREE, error);
    if (error) return false;
    auto [treeEnd, selfAt] = std::mismatch(tree.begin(), tree.end(), self.begin(), self.end());
    return treeEnd == tree.end();
}

std::string BaseFolder() {
    if (const char* home = std::getenv("JOV_TEST_HOME"); home != nullptr && *home != '\0') {
        std::error_code error;
        const std::filesystem::path testFolder = std::filesystem::path(home).parent_path();
        if (!testFolder.empty() && std::filesystem::is_directory(testFolder, error)) return testFolder.string();
    }
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

struct TestProgramFolder {
    TestProgramFolder() {
        if (!InBuildTree()) return;
        std::string pattern = BaseFolder() + "/jov-program-" + std::to_string(::getpid()) + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) return;
        g_folder = name.data();
        FileOps::SetProgramFolder(std::filesystem::path(g_folder).wstring());
        std::atexit(RemoveFolder);
    }
} g_testProgramFolder;

}  // namespace
