// Internals of the window framework shared by its sources (not installed).
#pragma once

#include "DesktopChooser.h"
#include "NoCase.h"
#include "UIlib.h"

#include <spdlog/spdlog.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <cwchar>
#include <chrono>
#include <vector>

namespace DuiLib::detail {

// The "duilib" logger when one is registered, else the default logger.
std::shared_ptr<spdlog::logger> Log();

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// Names (classes, attributes, skin files) compare by the suite's one rule:
// ASCII letters fold, nothing else (NoCase.h).
using jov::text::EqualsNoCase;
using jov::text::ToLowerAscii;
inline int ToInt(LPCTSTR s) { return s ? static_cast<int>(wcstol(s, nullptr, 10)) : 0; }

// Private messages of the framework's windows.
UINT AsyncNotifyMessage();   // deliver queued notifications
UINT AutomationMessage();    // run an automation task (lParam: task id)
UINT ReloadTextMessage();    // resolve the texts again

// Registry of live paint managers (for FromWindow, language reloads and the
// automation's wait for windows).
void RegisterManager(CPaintManagerUI* pm, HWND hwnd);
void UnregisterManager(CPaintManagerUI* pm);
void MarkManagerReady(CPaintManagerUI* pm);
CPaintManagerUI* ManagerOf(HWND hwnd);
// Whether `pm` is still registered (never dereferences it).
bool IsManagerAlive(const CPaintManagerUI* pm);
bool IsManagerReady(HWND hwnd);
std::vector<std::pair<HWND, DWORD>> ManagerWindows();  // window, its thread
// Waits until the set of windows changes or the deadline passes.
void WaitForWindowChange(std::chrono::steady_clock::time_point deadline, uint64_t seenGeneration);
uint64_t WindowGeneration();
void NotifyWindowChange();
// Records that a window has had its final message (IsWindow may still be
// true while DestroyWindow finishes).
void MarkWindowGone(HWND hwnd);
bool IsWindowGone(HWND hwnd);

// The system's dialogs (file-open, folder browser): "okbtn" asks Accept,
// "cancelbtn" closes with IDCANCEL. On a desktop the desktop's own chooser
// stands in for the dialog (DesktopChooser.h): the dialog stays the modal
// window automation answers, out of sight, and whichever of the two is
// answered first decides; the other goes away with the dialog.
class SystemDialog : public WindowImplBase {
public:
    ~SystemDialog() override;
    LPCTSTR GetWindowClassName() const override { return L"#32770"; }
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    // Takes the path in the dialog's edit and closes with IDOK, or refuses
    // it (false) and stays.
    virtual bool Accept() = 0;
    // What the desktop's chooser is to ask, and the edit its answer goes to
    // before Accept.
    virtual JovChooserRequest ChooserRequest() const = 0;
    virtual LPCTSTR PathEdit() const = 0;
    // Shows why "okbtn" was refused; the dialog stays.
    bool Refuse(const wchar_t* why);
    // Closes with `result`. The first answer decides: later ones (the other
    // side's, already on their way) are ignored.
    void Answer(UINT result);

private:
    bool TakeChosen(bool accepted, const std::wstring& path);

    HJOVCHOOSER m_chooser = nullptr;
    bool m_chooserAsked = false;
    bool m_answered = false;
};

// Automation tasks (run from the window procedure).
void RunAutomationTask(HWND hwnd, LPARAM id);
void FailAutomationTasks(HWND hwnd);
// Called when a modal loop starts on this thread: releases the waiters of the
// tasks that are running on it.
void OnModalLoopStarted();

// Menu command records handed out with WM_MENUCLICK, by the window they were
// posted to: freed by DeletePtr, after the message, or with the window.
void RegisterMenuCmd(MenuCmd* cmd, HWND target);
void FreeMenuCmdsOf(HWND target);

// Pointer rules shared by the paint manager and the window's hit test: the
// nearest control, from `c` up through its parents, that acts on the pointer
// itself (buttons, options, edits, combos, list items, scroll bars, controls
// with a context menu or asking for rich events, and controls of classes the
// framework does not know, which window code wrote to take input); null when
// all of them are plain labels, texts, progress bars and containers.
CControlUI* PointerOwner(CControlUI* c);

// Builds the control of a skin element name (null when unknown).
CControlUI* CreateBuiltinControl(const std::wstring& name);

}  // namespace DuiLib::detail
