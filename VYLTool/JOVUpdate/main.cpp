// JOVUpdate: updater.
#include <cstdio>

int main() {
    std::fprintf(stderr, "JOVUpdate: not available in this build yet\n");
    return 1;
}
