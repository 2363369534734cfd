// A fresh temporary folder per test, and POSIX helpers that look at the disk
// behind the back of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace jov::testing {

inline bool Exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}
inline bool IsDirectory(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool IsLink(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
inline std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void Write(const std::string& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}
// Removes a tree, restoring the write rights a test took away first.
inline void RemoveTree(const std::string& folder) {
    std::string cmd = "chmod -R u+rwx '" + folder + "' 2>/dev/null; rm -rf '" + folder + "'";
    (void)std::system(cmd.c_str());
}
// A new folder on a file system other than the one holding `near`
// (/dev/shm where it is separate); empty when there is none.
inline std::string FolderOnAnotherFileSystem(const std::string& near) {
    struct stat a {}, b {};
    if (::stat("/dev/shm", &b) != 0 || ::stat(near.c_str(), &a) != 0 || a.st_dev == b.st_dev) return {};
    char pattern[] = "/dev/shm/jov-test-XXXXXX";
    return ::mkdtemp(pattern) ? std::string(pattern) : std::string();
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/jov-test-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
    }
    void TearDown() override { RemoveTree(root_); }

    std::string P(const std::string& rel) const { return root_ + "/" + rel; }
    void Dir(const std::string& rel) const { ASSERT_EQ(0, ::mkdir(P(rel).c_str(), 0755)) << rel; }
    void File(const std::string& rel, const std::string& content = "x") const { Write(P(rel), content); }
    void Link(const std::string& target, const std::string& rel) const {
        ASSERT_EQ(0, ::symlink(target.c_str(), P(rel).c_str())) << rel;
    }

    std::string root_;
};

}  // namespace jov::testing
