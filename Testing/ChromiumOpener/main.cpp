// JovChromiumOpener <address>: opens the address in a new headless Chromium
// for the tests (see Testing/HeadlessChromium.h). JOV_TEST_CHROMIUM_DIR names
// the folder of the test's browsers; this one gets the folder named by its
// process id, which is also the id of the session it starts, and then
// becomes the browser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* folder = std::getenv("JOV_TEST_CHROMIUM_DIR");
    if (argc < 2 || folder == nullptr) return 2;
    // A session of its own: the test ends the browser and every process it
    // starts as one group.
    ::setsid();
    const std::string own = std::string(folder) + "/" + std::to_string(::getpid());
    for (const std::string& sub : {std::string(), std::string("/profile"), std::string("/home"), std::string("/tmp")}) {
        if (::mkdir((own + sub).c_str(), 0700) != 0) return 3;
    }
    ::setenv("HOME", (own + "/home").c_str(), 1);
    ::setenv("TMPDIR", (own + "/tmp").c_str(), 1);
    const int log = ::open((own + "/chromium.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::close(log);
    }
    std::vector<std::string> args{"/usr/bin/chromium-headless-shell",
                                  "--user-data-dir=" + own + "/profile",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--no-first-run",
                                  "--disable-gpu"};
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    args.emplace_back(argv[1]);
    std::vector<char*> list;
    for (auto& arg : args) list.push_back(arg.data());
    list.push_back(nullptr);
    ::execv(list[0], list.data());
    return 4;
}
