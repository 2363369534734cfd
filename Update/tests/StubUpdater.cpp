// Stands in for the updater program in tests: writes its arguments, one per
// line, to the file named by JOV_STUB_UPDATER_OUT, then sets the named event
// "JovStubUpdaterStarted" so the test knows it ran.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("JOV_STUB_UPDATER_OUT");
    if (out != nullptr) {
        const std::string part = std::string(out) + ".tmp";
        if (std::FILE* file = std::fopen(part.c_str(), "wb")) {
            for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
            std::rename(part.c_str(), out);
        }
    }
    HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, L"JovStubUpdaterStarted");
    if (started != nullptr) {
        ::SetEvent(started);
        ::CloseHandle(started);
    }
    return 0;
}
