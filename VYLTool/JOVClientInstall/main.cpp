// JOVClientInstall: installer.
#include <cstdio>

int main() {
    std::fprintf(stderr, "JOVClientInstall: not available in this build yet\n");
    return 1;
}
