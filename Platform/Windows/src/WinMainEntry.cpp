// main() of a program written with the Windows entry point: hands wWinMain
// what Windows would.
#include <windows.h>

namespace {

// Windows' rule for the program's own token: up to the closing quote when it
// starts with one, else up to the first blank; then the blanks after it.
LPWSTR AfterProgramToken(LPWSTR line) {
    wchar_t* p = line;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

}  // namespace

int main(int, char**) {
    return wWinMain(GetModuleHandleW(nullptr), nullptr, AfterProgramToken(GetCommandLineW()), SW_SHOWDEFAULT);
}
