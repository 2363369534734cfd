// Stands in for the client: reports how it was started, one line per start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* fifo = std::getenv("JOV_STUB_CLIENT_FIFO");
    if (fifo == nullptr) return 2;
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    line += '\n';
    int fd = ::open(fifo, O_WRONLY | O_APPEND);
    if (fd < 0) return 3;
    // One write below PIPE_BUF: lines of clients started together never mix.
    ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    return written == static_cast<ssize_t>(line.size()) ? 0 : 4;
}
