// Automation of framework windows for tests and scripted runs: find windows
// and controls, read their state and act as a user would, from any thread.
//
// Every call is carried out on the window's own thread (a posted task) and
// returns once it has been handled there, with one exception that keeps a
// driving thread from blocking forever: when the action opens a modal
// window (its handler enters a modal loop), the call returns ModalRunning as
// soon as that loop runs, so the caller can go on and act on the modal
// window. Calls never sleep; they wait on the UI thread's progress, bounded
// by a time-out (Failed, logged, when it passes).
//
// Called on the window's own thread, an action runs at once (a modal loop it
// starts then ends before the call returns). Called from the thread of
// another window, the caller's own window does not handle messages while it
// waits: drive windows from a thread that owns none.
#pragma once

#include "CDuiString.h"

#include <functional>
#include <string>
#include <vector>

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

class DUILIB_API CUIAutomation {
public:
    enum class Result { Done, ModalRunning, Failed };

    struct ControlState {
        bool found = false;
        std::wstring className;
        std::wstring text;
        std::wstring toolTip;
        bool visible = false;
        bool enabled = false;
        bool selected = false;  // options, check boxes, list items
        bool focused = false;
        int curSel = -1;        // lists, combos, tab layouts
        int value = 0;          // progress bars
        std::vector<std::wstring> items;  // texts of the items of lists and combos
    };

    static constexpr DWORD kDefaultTimeoutMs = 10000;

    // A top-level framework window whose skin is built, by class name and/or
    // title (null: any); waits up to timeoutMs for it to appear. Null if none.
    static HWND FindTopWindow(LPCTSTR className, LPCTSTR title, DWORD timeoutMs = kDefaultTimeoutMs);
    // Waits until the window no longer exists.
    static bool WaitForWindowGone(HWND hWnd, DWORD timeoutMs = kDefaultTimeoutMs);
    static bool HasControl(HWND hWnd, LPCTSTR name);
    static ControlState GetState(HWND hWnd, LPCTSTR name);
    static std::wstring GetWindowTitle(HWND hWnd);

    // A user's click on the control (buttons "click", options select, list
    // items select and "itemclick"). Fails for hidden or disabled controls.
    static Result Click(HWND hWnd, LPCTSTR name, DWORD timeoutMs = kDefaultTimeoutMs);
    // A user's right click on the control: its context-menu event ("menu"
    // from controls whose context menu is on). Fails for hidden or disabled
    // controls.
    static Result RightClick(HWND hWnd, LPCTSTR name, DWORD timeoutMs = kDefaultTimeoutMs);
    // Moves the pointer onto the control (mouse-leave / mouse-enter).
    static Result Hover(HWND hWnd, LPCTSTR name, DWORD timeoutMs = kDefaultTimeoutMs);
    // Focuses the control and types the characters one by one (WM_CHAR).
    static Result TypeText(HWND hWnd, LPCTSTR name, LPCTSTR text, DWORD timeoutMs = kDefaultTimeoutMs);
    // Key down and up (VK_RETURN, VK_ESCAPE, ...), first focusing the named
    // control when one is given.
    static Result PressKey(HWND hWnd, UINT vk, LPCTSTR name = nullptr, DWORD timeoutMs = kDefaultTimeoutMs);
    // Selects item index of a list, combo or tab layout, as the user would.
    static Result SelectItem(HWND hWnd, LPCTSTR name, int index, DWORD timeoutMs = kDefaultTimeoutMs);
    // The system close command, as the window's close box.
    static Result Close(HWND hWnd, DWORD timeoutMs = kDefaultTimeoutMs);
    // Runs any function on the window's thread (false from it: Failed).
    static Result Run(HWND hWnd, std::function<bool(CPaintManagerUI&)> task,
                      DWORD timeoutMs = kDefaultTimeoutMs);
};

}  // namespace DuiLib
