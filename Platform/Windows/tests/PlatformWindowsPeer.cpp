// A second process for the cross-process kernel object tests. It runs the
// steps given on its command line in order and prints one line per step, so
// the test can follow it:
//
//   create-event NAME manual|auto 0|1   -> "create-event <GetLastError()>"
//   open-event NAME                     -> "open-event <GetLastError() or 0>"
//   create-mutex NAME 0|1               -> "create-mutex <GetLastError()>"
//   open-mutex NAME                     -> "open-mutex <GetLastError() or 0>"
//   set                                 -> "set <result>"        (SetEvent)
//   wait MS                             -> "wait <result>"       (WaitForSingleObject)
//   release                             -> "release <result> <GetLastError()>"
//   sleep MS                            -> "sleep"
//   hotkey MODS VK                      -> "hotkey <result> <GetLastError()>" (RegisterHotKey
//                                          of the thread, decimal modifiers and virtual key)
//   ready                               -> "ready"
//   line                                   waits for a line on standard input
//   hold                                   waits until standard input closes
//
// The object steps act on the handle of the last create/open step. The peer
// ends when its steps are done or its standard input closes during
// "line"/"hold", so a test that dies never leaves it behind.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

void Say(const std::string& line) {
    std::cout << line << std::endl;  // flushed: the test reads line by line
}

int Usage(const std::string& what) {
    std::cerr << "PlatformWindowsPeer: bad step list at '" << what << "'\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    HANDLE handle = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& step = args[i];
        auto next = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (step == "create-event" || step == "create-mutex" || step == "open-event" || step == "open-mutex") {
            const std::string* name = next();
            if (!name) return Usage(step);
            std::wstring wname = Wide(*name);
            if (step == "create-event") {
                const std::string* mode = next();
                const std::string* initial = next();
                if (!mode || !initial) return Usage(step);
                handle = CreateEventW(nullptr, *mode == "manual", *initial == "1", wname.c_str());
            } else if (step == "create-mutex") {
                const std::string* owner = next();
                if (!owner) return Usage(step);
                handle = CreateMutexW(nullptr, *owner == "1", wname.c_str());
            } else if (step == "open-event") {
                handle = OpenEventW(EVENT_ALL_ACCESS, FALSE, wname.c_str());
            } else {
                handle = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, wname.c_str());
            }
            DWORD error = GetLastError();
            if (step.rfind("open-", 0) == 0 && handle) error = 0;
            Say(step + " " + std::to_string(handle ? error : (error ? error : 1)));
        } else if (step == "set") {
            Say("set " + std::to_string(SetEvent(handle)));
        } else if (step == "wait") {
            const std::string* ms = next();
            if (!ms) return Usage(step);
            Say("wait " + std::to_string(WaitForSingleObject(handle, static_cast<DWORD>(std::stoul(*ms)))));
        } else if (step == "release") {
            BOOL ok = ReleaseMutex(handle);
            Say("release " + std::to_string(ok) + " " + std::to_string(ok ? 0 : GetLastError()));
        } else if (step == "sleep") {
            const std::string* ms = next();
            if (!ms) return Usage(step);
            Sleep(static_cast<DWORD>(std::stoul(*ms)));
            Say("sleep");
        } else if (step == "hotkey") {
            const std::string* modifiers = next();
            const std::string* key = next();
            if (!modifiers || !key) return Usage(step);
            const BOOL ok = RegisterHotKey(nullptr, 1, static_cast<UINT>(std::stoul(*modifiers)),
                                           static_cast<UINT>(std::stoul(*key)));
            Say("hotkey " + std::to_string(ok) + " " + std::to_string(ok ? 0 : GetLastError()));
        } else if (step == "ready") {
            Say("ready");
        } else if (step == "line") {
            std::string line;
            if (!std::getline(std::cin, line)) return 0;
        } else if (step == "hold") {
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            return 0;
        } else {
            return Usage(step);
        }
    }
    return 0;
}
