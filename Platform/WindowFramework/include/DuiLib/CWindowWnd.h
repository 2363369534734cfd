// A native window owned by a C++ object: the window class is registered
// under GetWindowClassName, the window procedure hands every message to
// HandleMessage, and OnFinalMessage runs after WM_NCDESTROY (the object may
// delete itself there).
#pragma once

#include "UIDefine.h"

namespace DuiLib {

class DUILIB_API CWindowWnd {
public:
    CWindowWnd() = default;
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    bool RegisterWindowClass();
    // Null when the class cannot be registered or the window refuses to be
    // created (a skin that cannot be built, for instance).
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window and runs a message loop until it is destroyed, with its
    // owner disabled meanwhile. Timers, posted and sent messages of every
    // window of the thread are served. Returns the result given to Close (0
    // when closed otherwise). The object may be deleted when this returns.
    UINT ShowModal();
    // Posts WM_CLOSE with the result.
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    void SetIcon(UINT nRes) {}
    void ResizeClient(int cx = -1, int cy = -1);
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool IsModal() const { return m_pModalResult != nullptr; }

    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual UINT GetClassStyle() const { return 0; }
    // Default handling: minimise/maximise/restore/close system commands, the
    // rest to DefWindowProcW.
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd) {}

protected:
    static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    UINT* m_pModalResult = nullptr;
};

}  // namespace DuiLib
