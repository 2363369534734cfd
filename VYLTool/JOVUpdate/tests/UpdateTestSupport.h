// What the updater's tests share: a program folder of an installed version
// in a sandbox root, update packages, and a look at the whole folder.
#pragma once

#include "ArchiveMaker.h"
#include "SandboxFixture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace update_test {

inline std::string Config(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VYLSystem>\n\t<Version Value=\"" + version +
           "\" />\n\t<Language Value=\"English\" />\n\t<LastLoginUser Value=\"\" />\n\t<InstallTime Value=\"\" />\n"
           "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\n\t<ToolTip Value=\"14\" />\n</VYLSystem>\n";
}

// What a snapshot keeps of a file: a short one's bytes, a longer one's size
// and hash. Programs and large data would make a failed comparison print
// megabytes, and GoogleTest's line diff of them take memory by the square.
inline std::string Fingerprint(const std::string& content) {
    constexpr size_t kKeptWhole = 256;
    if (content.size() <= kKeptWhole) return content;
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(content));
    return std::to_string(content.size()) + " bytes, hash " + hash;
}

// Every file below `folder` (links as "-> target"; the content as
// Fingerprint keeps it), by relative path; the log folder the programs write
// is left out.
inline void Snapshot(const std::string& folder, const std::string& rel, std::map<std::string, std::string>& out) {
    DIR* dir = ::opendir((folder + "/" + rel).c_str());
    if (dir == nullptr) return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = rel.empty() ? name : rel + "/" + name;
        if (child == "log") continue;
        const std::string path = folder + "/" + child;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            out[child + "/"] = "";
            Snapshot(folder, child, out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096] = {};
            ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
            out[child] = "-> " + std::string(target, n > 0 ? n : 0);
        } else {
            out[child] = Fingerprint(jov::testing::Read(path));
        }
    }
    ::closedir(dir);
}

inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    Snapshot(folder, "", out);
    return out;
}

// The same without the updater's working folder "tmp/".
inline std::map<std::string, std::string> WithoutWork(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();) {
        it = it->first.rfind("tmp/", 0) == 0 ? files.erase(it) : std::next(it);
    }
    return files;
}

// Writes beyond `bytes` fail while it lives (EFBIG), as on a full disk,
// whatever the rights of the user running the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previousAction_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &previousAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    struct sigaction previousAction_ {};
};

inline std::string MakeZip(const std::string& path, const std::vector<archive_test::Item>& items) {
    return archive_test::MakeArchive(path, bit7z::BitFormat::Zip, items);
}

}  // namespace update_test
