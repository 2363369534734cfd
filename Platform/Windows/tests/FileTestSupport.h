// A fresh temporary folder per test, and POSIX helpers that look at the
// disk behind the file calls' back.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace filetest {

inline std::wstring W(const std::string& s) {
    std::wstring out;
    for (unsigned char c : s) out += static_cast<wchar_t>(c);  // tests use ASCII paths
    return out;
}

inline bool Exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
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

class FileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/jov-files-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
    }
    void TearDown() override {
        std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
        (void)std::system(cmd.c_str());
    }
    std::string P(const std::string& rel) const { return root_ + "/" + rel; }
    std::wstring WP(const std::string& rel) const { return W(P(rel)); }
    void Dir(const std::string& rel) const { ASSERT_EQ(0, ::mkdir(P(rel).c_str(), 0755)) << rel; }
    void File(const std::string& rel, const std::string& content = "x") const { Write(P(rel), content); }
    void Link(const std::string& target, const std::string& rel) const {
        ASSERT_EQ(0, ::symlink(target.c_str(), P(rel).c_str())) << rel;
    }

    std::string root_;
};

}  // namespace filetest
