// Stands in for the external-account login program in the login window's
// tests: it hands the text of JOV_HANDOFF_TEXT to the window titled
// "JOVLogin" with WM_COPYDATA (dwData 1, exactly the text's bytes, no
// terminating zero) and ends. Without the variable it ends at once.
#include "windows.h"

#include <cstdlib>
#include <string>

int main() {
    const char* text = std::getenv("JOV_HANDOFF_TEXT");
    if (text == nullptr || *text == '\0') return 0;
    HWND window = FindWindowW(nullptr, L"JOVLogin");
    if (window == nullptr) return 2;
    std::string data = text;
    COPYDATASTRUCT copy{1, static_cast<DWORD>(data.size()), data.data()};
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)) != 0 ? 0 : 3;
}
