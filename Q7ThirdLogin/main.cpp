// JOVThirdLogin: external-account login companion.
#include <cstdio>

int main() {
    std::fprintf(stderr, "JOVThirdLogin: not available in this build yet\n");
    return 1;
}
