// A second process for the cross-process window tests. It creates one
// top-level window of the class and title given on its command line, runs
// its message loop on the main thread, and takes commands from standard
// input on another thread. It prints one line per event:
//
//   start:                      "ready <pid>"
//   WM_COPYDATA arrives:        "copydata <wParam 0|1> <dwData> <cbData> <hex or -> <main|other>"
//                               (over 4096 bytes: "fnv<FNV-1a 64 of the bytes>" for the hex)
//                               (the window answers --reply N, or with
//                               --echo the result of sending WM_USER+5 with
//                               dwData as wParam back to the sender's window)
//   title TEXT                  "title <SetWindowTextW result>"
//   send TITLE DWDATA HEX MS    WM_COPYDATA to the first window titled TITLE:
//                               "send nowindow" or "send <ok> <result> <error>"
//   busy                        the window's thread blocks until "free": "busy"
//   free                        "free"
//   ping                        "pong"
//   quit (or end of input)      closes the window and ends the peer
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_outMutex;
DWORD g_mainThread = 0;
LRESULT g_reply = 0;
bool g_echo = false;

std::mutex g_busyMutex;
std::condition_variable g_busyCv;
bool g_busy = false;

constexpr UINT kBusyMessage = WM_USER + 1;

void Say(const std::string& line) {
    std::lock_guard lock(g_outMutex);
    std::cout << line << std::endl;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Blocks longer than a pipe's buffer are told by size and FNV-1a hash, so the
// peer never blocks on its output while the sender waits for the answer.
std::string Hex(const void* data, size_t size) {
    if (size == 0) return "-";
    if (size > 4096) {
        uint64_t hash = 14695981039346656037ull;
        for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
        return "fnv" + std::to_string(hash);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::vector<char> Unhex(const std::string& text) {
    std::vector<char> out;
    if (text == "-") return out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COPYDATA: {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
            Say("copydata " + std::to_string(wParam != 0) + " " + std::to_string(cds->dwData) + " " +
                std::to_string(cds->cbData) + " " + Hex(cds->lpData, cds->cbData) + " " +
                (GetCurrentThreadId() == g_mainThread ? "main" : "other"));
            if (g_echo && wParam) return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 5, cds->dwData, 0);
            return g_reply;
        }
        case kBusyMessage: {
            Say("busy");
            std::unique_lock lock(g_busyMutex);
            g_busyCv.wait(lock, [] { return !g_busy; });
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void Commands(HWND hwnd) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "title") {
            std::string title;
            std::getline(in >> std::ws, title);
            Say("title " + std::to_string(SetWindowTextW(hwnd, Wide(title).c_str())));
        } else if (command == "send") {
            std::string title, hex;
            unsigned long long dwData = 0;
            UINT timeout = 0;
            in >> title >> dwData >> hex >> timeout;
            HWND target = FindWindowW(nullptr, Wide(title).c_str());
            if (!target) {
                Say("send nowindow");
                continue;
            }
            std::vector<char> bytes = Unhex(hex);
            COPYDATASTRUCT cds{static_cast<ULONG_PTR>(dwData), static_cast<DWORD>(bytes.size()),
                               bytes.empty() ? nullptr : bytes.data()};
            DWORD_PTR result = 0;
            SetLastError(0);
            LRESULT ok = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                             timeout, &result);
            Say("send " + std::to_string(ok != 0) + " " + std::to_string(result) + " " +
                std::to_string(ok ? 0 : GetLastError()));
        } else if (command == "busy") {
            {
                std::lock_guard lock(g_busyMutex);
                g_busy = true;
            }
            PostMessageW(hwnd, kBusyMessage, 0, 0);
        } else if (command == "free") {
            {
                std::lock_guard lock(g_busyMutex);
                g_busy = false;
            }
            g_busyCv.notify_all();
            Say("free");
        } else if (command == "ping") {
            Say("pong");
        } else if (command == "quit") {
            break;
        }
    }
    {
        std::lock_guard lock(g_busyMutex);
        g_busy = false;
    }
    g_busyCv.notify_all();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string className = "PlatformWindowsWindowPeer", title = "PlatformWindowsWindowPeer";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--class" && i + 1 < argc) className = argv[++i];
        else if (arg == "--title" && i + 1 < argc) title = argv[++i];
        else if (arg == "--reply" && i + 1 < argc) g_reply = std::stoll(argv[++i]);
        else if (arg == "--echo") g_echo = true;
    }
    g_mainThread = GetCurrentThreadId();
    std::wstring wideClass = Wide(className), wideTitle = Wide(title);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = wideClass.c_str();
    if (!RegisterClassExW(&wc)) return 3;
    HWND hwnd = CreateWindowExW(0, wideClass.c_str(), wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) return 4;
    Say("ready " + std::to_string(GetCurrentProcessId()));
    std::thread commands(Commands, hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // The command thread may still wait for input: it ends with the process.
    commands.detach();
    return 0;
}
