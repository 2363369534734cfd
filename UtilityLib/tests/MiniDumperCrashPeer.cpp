// Crashes on purpose for the crash dump tests. Arguments: the crash
// ("segv", "abort", "fpe", "ill"), then "ask" or "quiet" (the dumper's ask
// flag), then optionally "disarmed" (the dumper is destroyed before the
// crash). Prints "armed <dump folder>" just before crashing. Standard error
// goes to standard output, so the test sees the debugger output too.
#include "CMiniDumper.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;

// The faults are the point here, so the undefined-behaviour checker of
// sanitizer builds must let them happen rather than report them first.
__attribute__((no_sanitize("undefined"))) void Crash(const std::string& kind) {
    if (kind == "segv") *g_null = 1;
    if (kind == "abort") std::abort();
    if (kind == "fpe") g_zero = 10 / g_zero;
    if (kind == "ill") __builtin_trap();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    ::dup2(1, 2);
    std::string kind = argv[1];
    auto dumper = std::make_unique<CMiniDumper>(std::string(argv[2]) == "ask");
    std::wstring folder = dumper->GetDumpFolder();
    if (argc > 3 && std::string(argv[3]) == "disarmed") dumper.reset();
    std::cout << "armed " << std::string(folder.begin(), folder.end()) << std::endl;
    Crash(kind);
    return 3;  // not a crash after all
}
