// JOVService: local launch service.
#include <cstdio>

int main() {
    std::fprintf(stderr, "JOVService: not available in this build yet\n");
    return 1;
}
