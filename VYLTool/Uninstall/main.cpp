// Uninstall: uninstaller.
#include <cstdio>

int main() {
    std::fprintf(stderr, "Uninstall: not available in this build yet\n");
    return 1;
}
