// Stands in for the client in the setup programs' tests: tells how it was
// started, one line per start, on the FIFO that JOV_STUB_CLIENT_FIFO names.
// Started with "--wait", or with the argument JOV_STUB_CLIENT_HOLD names
// (say "-CheckStart", the updater's trial start), it then stays until it is
// ended.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string line;
    bool wait = false;
    const char* hold = std::getenv("JOV_STUB_CLIENT_HOLD");
    for (int i = 1; i < argc; ++i) {
        line += (i > 1 ? " " : "") + std::string(argv[i]);
        wait = wait || std::string(argv[i]) == "--wait" || (hold != nullptr && std::string(argv[i]) == hold);
    }
    line += '\n';
    if (const char* fifo = std::getenv("JOV_STUB_CLIENT_FIFO")) {
        int fd = ::open(fifo, O_WRONLY | O_APPEND);
        if (fd >= 0) {
            // One write below PIPE_BUF: lines of clients started together never mix.
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    }
    while (wait) ::pause();
    return 0;
}
