// A program written with the Windows entry point (it links PlatformWinMain).
// Prints, one item per line: the argument text it got in brackets, the show
// command, whether the instances are as Windows gives them, then the
// arguments CommandLineToArgvW finds in GetCommandLineW() after the program.
// Shows the text in a message box titled "WinMainProbe" and ends with 7.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    std::printf("[%s]\n%d\n%s\n", Utf8(commandLine).c_str(), showCommand,
                instance == GetModuleHandleW(nullptr) && previous == nullptr ? "instances ok" : "instances wrong");
    int count = 0;
    LPWSTR* items = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; items != nullptr && i < count; ++i) std::printf("%s\n", Utf8(items[i]).c_str());
    LocalFree(items);
    std::fflush(stdout);
    MessageBoxW(nullptr, commandLine, L"WinMainProbe", MB_OK);
    return 7;
}
