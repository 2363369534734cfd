// Window part of the Windows API subset: window classes, windows (including
// message-only windows), per-thread message queues, posted and sent
// messages, timers and the quit message. Headless: windows have state
// (title, rectangle, visibility, ...) but nothing is drawn.
//
// Semantics kept from Windows:
// - each thread that creates a window (or asks for a message) has a queue;
// - PostMessageW queues and returns; SendMessageW to a window of another
//   thread blocks until the owner thread has handled it, and a thread handles
//   the messages sent to it inside every wait of its own (GetMessageW,
//   PeekMessageW, WaitMessage, and its own SendMessageW to another thread),
//   so nested modal loops never deadlock a sender;
// - WM_TIMER and WM_QUIT are generated when the queue has nothing else;
// - which wait handles what, on any thread that owns a queue:
//   * a message sent from another thread runs its procedure inside
//     GetMessageW, PeekMessageW (whatever its filter), WaitMessage and the
//     thread's own cross-thread SendMessageW (not with SMTO_BLOCK); those
//     already waiting when the call began go before what it hands out (at
//     most four), later ones after it. MsgWaitForMultipleObjects runs none:
//     it returns for them when its mask has QS_SENDMESSAGE;
//   * posted messages, WM_QUIT, input and WM_TIMER, in that order, are only
//     handed out by GetMessageW and PeekMessageW when they match the filter
//     (a filtered call leaves the rest in place); their procedures run when
//     the caller dispatches them, never inside a wait;
//   * input (the desktop's keys, buttons, wheel and moves on the UI thread,
//     and its requests to close a window) is queued whatever the thread is
//     doing, consecutive moves merged into one; TranslateMessage of a key
//     from the desktop posts its characters (WM_CHAR), so a key that a
//     pre-filter keeps from TranslateMessage types nothing. A key message a
//     program posts is not translated: it posts its WM_CHAR itself;
//   * the desktop's own doings (drawing, activation, moves and sizes made
//     on the desktop) reach the procedures as the messages Windows sends for
//     them, in every wait of the UI thread;
// - DestroyWindow sends WM_DESTROY, destroys children, then WM_NCDESTROY;
//   window handles are never reused, IsWindow of a destroyed one is false.
//   A child created by another thread than its parent's gets its
//   WM_DESTROY/WM_NCDESTROY on its own thread: sent there (DestroyWindow
//   waits for them) when the parent is destroyed, and, when the parent dies
//   with its thread, handled in the child's next wait (until then it has no
//   parent and is hidden from FindWindowW/EnumWindows).
//
// The screen is one headless monitor, 1920x1080 unless the environment
// variable JOV_SCREEN_SIZE gives another size as "WxH" (for example
// "1280x720"); it is read at every call, so a test can change it while
// running. A value that does not parse (or is outside 1..32767) is ignored.
// The work area leaves a 40-pixel task bar at the bottom (1920x1040 by
// default). Windows here have no frame or caption, so the frame, border and
// caption metrics are 0 and a full-screen client area is the work area.
#pragma once

#include "WinDef.h"

#include <string>
#include <vector>

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    LPVOID lpData;
};
typedef COPYDATASTRUCT* PCOPYDATASTRUCT;

// ---- messages ------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_COPYDATA 0x004A
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCACTIVATE 0x0086
#define WM_ERASEBKGND 0x0014
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CONTEXTMENU 0x007B
#define WM_DISPLAYCHANGE 0x007E
#define WM_NCHITTEST 0x0084
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_UNICHAR 0x0109
#define WM_KEYLAST 0x0109
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112

// System commands (wParam of WM_SYSCOMMAND; the low four bits are the system's).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_HOTKEY 0x0312
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE's low word.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Dialog results.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// ---- virtual keys (wParam of WM_KEYDOWN/WM_KEYUP) ----------------------------
// Letters and digits are their upper-case ASCII codes ('A', '0').
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#ifndef VK_LSHIFT
#define VK_CLEAR 0x0C
#define VK_SNAPSHOT 0x2C
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#endif
// Punctuation keys, named by what they type unshifted on a US keyboard:
// ";:" "=+" ",<" "-_" ".>" "/?" "`~" "[{" "\\|" "]}" "'\"", and the key
// beside the left Shift of an ISO keyboard ("<>").
#ifndef VK_OEM_1
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2
#endif

// ---- keyboard state ------------------------------------------------------------
// Headless: there is no keyboard, so every key is up and untoggled unless a
// test pressed it with JovSetKeyState. The state is process-wide (on Windows
// GetKeyState follows the thread's message stream; with no input there is
// nothing to follow). High bit (0x8000 as SHORT, i.e. negative) = down, low
// bit = toggled; the toggle flips at each press, as Caps Lock does.
WINBASEAPI SHORT GetKeyState(int virtKey);
// High bit = down now; the "pressed since the last call" bit is never set.
WINBASEAPI SHORT GetAsyncKeyState(int virtKey);
// Test interface: presses (down) or releases a key. VK_LSHIFT/VK_RSHIFT and
// the other left/right keys also move VK_SHIFT (VK_CONTROL, VK_MENU), as on
// Windows; keys outside 1..254 are ignored.
WINBASEAPI void JovSetKeyState(int virtKey, bool down);

// ---- hot keys ------------------------------------------------------------------
// System-wide key combinations handed to one window (or thread). On an X
// display each one is also grabbed on the root window (in every Caps/Num Lock
// state): real presses post WM_HOTKEY, and a combination another program has
// grabbed fails as one of our own would. MOD_WIN is the Super modifier (Mod4);
// MOD_NOREPEAT is accepted, but a held key repeats. Headless, or in a Wayland
// session (no global grabs; said once as a platform notice), the registry is
// the process's own and only a test presses keys, with JovPressHotKey.
// As on Windows:
// - a combination (modifiers without MOD_NOREPEAT, key) belongs to at most
//   one registration: a second RegisterHotKey of it fails with
//   ERROR_HOTKEY_ALREADY_REGISTERED, whoever asks;
// - `hwnd` must be a window of the calling thread (ERROR_INVALID_WINDOW_HANDLE,
//   ERROR_WINDOW_OF_OTHER_THREAD); null hands the key to the calling thread,
//   whose queue then gets WM_HOTKEY with a null window;
// - WM_HOTKEY is posted with wParam = the id and lParam = MAKELPARAM(the
//   modifiers without MOD_NOREPEAT, the key);
// - a destroyed window's hot keys are gone with it.
// Modifiers other than the five below, or a key outside 1..254, fail with
// ERROR_INVALID_PARAMETER.
#define MOD_ALT 0x0001
#define MOD_CONTROL 0x0002
#define MOD_SHIFT 0x0004
#define MOD_WIN 0x0008
#define MOD_NOREPEAT 0x4000
#ifndef ERROR_WINDOW_OF_OTHER_THREAD
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#endif
#ifndef ERROR_HOTKEY_ALREADY_REGISTERED
#define ERROR_HOTKEY_ALREADY_REGISTERED 1409L
#endif
#ifndef ERROR_HOTKEY_NOT_REGISTERED
#define ERROR_HOTKEY_NOT_REGISTERED 1419L
#endif
WINBASEAPI BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT virtualKey);
// Frees the calling thread's hot key `id` of `hwnd` (null: of the thread);
// ERROR_HOTKEY_NOT_REGISTERED when there is none.
WINBASEAPI BOOL UnregisterHotKey(HWND hwnd, int id);
// Test interface: the user presses the combination. When it is registered,
// its WM_HOTKEY is posted to the owner and the call returns TRUE; otherwise
// nothing happens (FALSE). MOD_NOREPEAT in `modifiers` is ignored.
WINBASEAPI BOOL JovPressHotKey(UINT modifiers, UINT virtualKey);
// Test interface: who holds the combination (TRUE), its window and id.
WINBASEAPI BOOL JovFindHotKey(UINT modifiers, UINT virtualKey, HWND* window, int* id);

// Text layout flags, kept for a drawing backend.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

// ---- window styles, flags --------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_DLGFRAME 0x00400000L
#define WS_BORDER 0x00800000L
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_APPWINDOW 0x00040000L
#define CW_USEDEFAULT ((int)0x80000000)

#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_BROADCAST ((HWND)0xffff)

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

#define PM_NOYIELD 0x0002

// Kinds of queued messages (GetQueueStatus, MsgWaitForMultipleObjects).
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Timer periods are clamped into this range, as on Windows.
#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

#ifndef MAKELPARAM
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#endif

// Error codes of the window part.
#ifndef ERROR_INVALID_INDEX
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif

// ---- window classes -------------------------------------------------------
WINBASEAPI ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
WINBASEAPI BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WINBASEAPI BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);
WINBASEAPI int GetClassNameW(HWND hwnd, LPWSTR className, int maxCount);

// ---- windows -----------------------------------------------------------------
WINBASEAPI HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                int x, int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID param);
WINBASEAPI BOOL DestroyWindow(HWND hwnd);
WINBASEAPI BOOL IsWindow(HWND hwnd);
WINBASEAPI LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam,
                                   LPARAM lParam);
WINBASEAPI LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
WINBASEAPI LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
WINBASEAPI DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

WINBASEAPI BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
WINBASEAPI int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
WINBASEAPI int GetWindowTextLengthW(HWND hwnd);

WINBASEAPI HWND GetParent(HWND hwnd);
WINBASEAPI HWND SetParent(HWND child, HWND newParent);
WINBASEAPI HWND GetWindow(HWND hwnd, UINT command);
WINBASEAPI HWND GetAncestor(HWND hwnd, UINT flags);
WINBASEAPI BOOL IsChild(HWND parent, HWND hwnd);
// The first top-level window by class and/or title (null matches any): this
// process's windows first, then those of the user's other processes (in
// ascending process id order; a class given as an atom matches only here).
// A window of another process is a proxy handle of this process: IsWindow,
// GetWindowTextW, GetWindowThreadProcessId, SendMessageW,
// SendMessageTimeoutW and PostMessageW reach the window through its
// process. EnumWindows and HWND_BROADCAST stay within this process.
WINBASEAPI HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
WINBASEAPI BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
WINBASEAPI BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

WINBASEAPI BOOL ShowWindow(HWND hwnd, int command);
WINBASEAPI BOOL IsWindowVisible(HWND hwnd);
WINBASEAPI BOOL EnableWindow(HWND hwnd, BOOL enable);
WINBASEAPI BOOL IsWindowEnabled(HWND hwnd);
WINBASEAPI BOOL IsIconic(HWND hwnd);
WINBASEAPI BOOL IsZoomed(HWND hwnd);
WINBASEAPI BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                             UINT flags);
WINBASEAPI BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WINBASEAPI BOOL GetWindowRect(HWND hwnd, LPRECT rect);

// Where a window sits when it is neither minimised nor maximised, and which
// of the three states it is in. Minimising and maximising keep a window's
// rectangle here (nothing is drawn), so the normal position is the window's
// rectangle; SetWindowPlacement moves it there and then applies showCmd.
typedef struct tagWINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;
WINBASEAPI BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
WINBASEAPI BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
WINBASEAPI BOOL GetClientRect(HWND hwnd, LPRECT rect);
// A point of the client area in screen coordinates (the client area is the
// whole window here: there is no frame).
WINBASEAPI BOOL ClientToScreen(HWND hwnd, LPPOINT point);
WINBASEAPI HWND SetFocus(HWND hwnd);
WINBASEAPI HWND GetFocus();
WINBASEAPI BOOL SetForegroundWindow(HWND hwnd);
WINBASEAPI HWND GetForegroundWindow();
WINBASEAPI HWND SetActiveWindow(HWND hwnd);
WINBASEAPI HWND GetActiveWindow();

// ---- messages ---------------------------------------------------------------
// Registered messages are numbered from 0xC000; the same name gives the same
// number for the life of the process.
WINBASEAPI UINT RegisterWindowMessageW(LPCWSTR name);

// hwnd null posts to the calling thread (as PostThreadMessageW to itself).
// To another process's window only messages without pointers (as for
// SendMessageW; never WM_COPYDATA).
// As on Windows, a queue holds at most 10,000 posted messages: a post to a
// thread whose queue is full fails with ERROR_NOT_ENOUGH_QUOTA (nothing is
// queued), so a thread that stopped pumping is not grown without bound.
WINBASEAPI BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Returns 0 when the window does not exist or is destroyed (or its thread
// ends) before it handled the message.
//
// To a window of another process: WM_COPYDATA carries its block (the
// receiver's procedure gets a COPYDATASTRUCT with exactly the cbData bytes,
// valid during the call, and wParam as a handle it can answer through, or
// 0); WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND and WM_USER and above
// pass their values unchanged; other messages (they carry pointers) fail
// with ERROR_ACCESS_DENIED. The window's own thread handles it; meanwhile
// the sender handles what is sent to its own thread. Without a time-out of
// its own, a send to another process gives up after 30 s (ERROR_TIMEOUT)
// rather than hang on a process that stopped answering. Only processes of
// the same user are reached, through sockets in the per-user runtime
// folder ($JOV_RUNTIME_DIR, else $XDG_RUNTIME_DIR/jovgames, else "run" in
// the user's state folder; it must be the user's own with mode 0700).
WINBASEAPI LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessageW with a time-out; 0 and ERROR_TIMEOUT when the owner did not
// handle it in time (the message is then dropped if still queued).
WINBASEAPI LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT flags, UINT timeoutMs, PDWORD_PTR result);
// Returns 0 for WM_QUIT, -1 on an invalid window filter, else nonzero.
WINBASEAPI BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
WINBASEAPI BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
WINBASEAPI BOOL TranslateMessage(const MSG* msg);
WINBASEAPI LRESULT DispatchMessageW(const MSG* msg);
// Waits until a posted message, input, a timer or the quit message is there
// (handling sent messages meanwhile).
WINBASEAPI BOOL WaitMessage();
// What the calling thread's queue holds (high word) and what of it came since
// the thread last looked (low word: GetQueueStatus, GetMessageW, PeekMessageW),
// each masked by `flags`. QS_PAINT is never set: the desktop draws by itself.
WINBASEAPI DWORD GetQueueStatus(UINT flags);
// Waits for the objects (any, or all with waitAll / MWMO_WAITALL) or for a
// message of `wakeMask` in the calling thread's queue: WAIT_OBJECT_0 + the
// object's index, WAIT_OBJECT_0 + count for the queue, WAIT_ABANDONED + index,
// WAIT_TIMEOUT or WAIT_FAILED. As on Windows, only messages that came since
// the thread last looked at its queue count, unless MWMO_INPUTAVAILABLE; it
// handles nothing itself (a sent message waits for the next GetMessageW or
// PeekMessageW). MWMO_ALERTABLE is accepted and has no effect.
WINBASEAPI DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                           DWORD wakeMask);
WINBASEAPI DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                             DWORD wakeMask, DWORD flags);
WINBASEAPI void PostQuitMessage(int exitCode);
WINBASEAPI BOOL InSendMessage();
// This subset only: the id of the process that sent the message the calling
// thread's window procedure is handling (this process's own id for a send
// from one of its threads; the sender's, as the kernel reports the
// connection's peer, for WM_COPYDATA and the other messages sent from
// another process); 0 while it handles a posted message or outside any
// procedure. Windows has no such call: a receiver there cannot tell who
// sent a WM_COPYDATA.
WINBASEAPI DWORD JovGetSendMessageSenderProcessId();

// ---- timers -----------------------------------------------------------------
// With a window: returns `id` (or a new id when hwnd is null). WM_TIMER is
// generated by the owner thread's queue when nothing else is waiting.
WINBASEAPI UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
WINBASEAPI BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- screen and monitors (see the top of this file) --------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CXFIXEDFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYFIXEDFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CXSIZEFRAME 32
#define SM_CYFRAME 33
#define SM_CYSIZEFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CMOUSEBUTTONS 43
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_REMOTESESSION 0x1000

// 0 for an index this subset does not know (as Windows does for a bad one).
WINBASEAPI int GetSystemMetrics(int index);

#define SPI_GETWORKAREA 0x0030
// Only SPI_GETWORKAREA is known (pvParam: a RECT); any other action fails
// with ERROR_NOT_SUPPORTED, a null pvParam with ERROR_INVALID_PARAMETER.
WINBASEAPI BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY 0x00000001u
#define CCHDEVICENAME 32

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;

struct MONITORINFOEXW : MONITORINFO {
    WCHAR szDevice[CCHDEVICENAME];
};
typedef MONITORINFOEXW* LPMONITORINFOEXW;

// The one monitor when the window (point, rectangle) is on the screen;
// otherwise null for MONITOR_DEFAULTTONULL, else the one monitor. A window
// handle that is not a window counts as off the screen.
WINBASEAPI HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
WINBASEAPI HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
WINBASEAPI HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
// info->cbSize must be sizeof(MONITORINFO) or sizeof(MONITORINFOEXW).
WINBASEAPI BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

// ---- cursors ---------------------------------------------------------------------
// System cursors: LoadCursorW(nullptr, IDC_...) gives the same shared handle
// every time. The current cursor (SetCursor/GetCursor) is per thread, as
// each thread would own its windows' cursors; nothing is drawn.
#define IDC_ARROW ((LPWSTR)(ULONG_PTR)32512)
#define IDC_IBEAM ((LPWSTR)(ULONG_PTR)32513)
#define IDC_WAIT ((LPWSTR)(ULONG_PTR)32514)
#define IDC_CROSS ((LPWSTR)(ULONG_PTR)32515)
#define IDC_UPARROW ((LPWSTR)(ULONG_PTR)32516)
#define IDC_SIZENWSE ((LPWSTR)(ULONG_PTR)32642)
#define IDC_SIZENESW ((LPWSTR)(ULONG_PTR)32643)
#define IDC_SIZEWE ((LPWSTR)(ULONG_PTR)32644)
#define IDC_SIZENS ((LPWSTR)(ULONG_PTR)32645)
#define IDC_SIZEALL ((LPWSTR)(ULONG_PTR)32646)
#define IDC_NO ((LPWSTR)(ULONG_PTR)32648)
#define IDC_HAND ((LPWSTR)(ULONG_PTR)32649)
#define IDC_APPSTARTING ((LPWSTR)(ULONG_PTR)32650)
#define IDC_HELP ((LPWSTR)(ULONG_PTR)32651)

#ifndef ERROR_INVALID_CURSOR_HANDLE
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// Only the system cursors exist (instance null): anything else is null with
// ERROR_RESOURCE_NAME_NOT_FOUND.
WINBASEAPI HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR cursorName);
// Returns the thread's previous cursor (null at first). A handle that is not
// a cursor is refused: null, ERROR_INVALID_CURSOR_HANDLE, cursor unchanged.
WINBASEAPI HCURSOR SetCursor(HCURSOR cursor);
WINBASEAPI HCURSOR GetCursor();
// The pointer's position on the screen: one position for the process,
// (0, 0) until SetCursorPos moves it (headless: no device moves it).
WINBASEAPI BOOL GetCursorPos(LPPOINT point);
WINBASEAPI BOOL SetCursorPos(int x, int y);

// ---- window regions ------------------------------------------------------------
// On success the window owns the region (given in window coordinates): the
// caller must not use or delete it any more (DeleteObject refuses it), and
// the window deletes it when it gets another region (or null) and when it is
// destroyed. On failure (not a window, not a region) the caller keeps it.
WINBASEAPI int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the window's region into `region` (a region of the caller); the
// region's kind (SIMPLEREGION, COMPLEXREGION, NULLREGION), or ERROR when the
// window has none or a handle is wrong.
WINBASEAPI int GetWindowRgn(HWND hwnd, HRGN region);

// ---- the clipboard ------------------------------------------------------------------
// Text only: CF_UNICODETEXT (wchar_t, NUL-ended) and CF_TEXT (the ANSI code
// page, UTF-8 here). On a desktop the clipboard is the desktop's (other
// programs paste what we copy and the other way round), read and written on
// the UI thread; another thread of a desktop process gets
// ERROR_ACCESS_DENIED from OpenClipboard. Headless it is one per process.
// As on Windows: one opener at a time (a second OpenClipboard fails until
// CloseClipboard), SetClipboardData needs EmptyClipboard first and takes the
// memory (GlobalAlloc'd) over, and what GetClipboardData returns belongs to
// the clipboard and lasts until CloseClipboard.
#define CF_TEXT 1u
#define CF_UNICODETEXT 13u
#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif
WINBASEAPI BOOL OpenClipboard(HWND owner);
WINBASEAPI BOOL CloseClipboard();
WINBASEAPI BOOL EmptyClipboard();
WINBASEAPI HANDLE SetClipboardData(UINT format, HANDLE memory);
WINBASEAPI HANDLE GetClipboardData(UINT format);
WINBASEAPI BOOL IsClipboardFormatAvailable(UINT format);

// ---- message boxes ------------------------------------------------------------------
// Buttons (one of), icon (one of), default button (one of) and modality flags.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u
#ifndef ERROR_INVALID_MSGBOX_STYLE
#define ERROR_INVALID_MSGBOX_STYLE 1438L
#endif

// Headless: nothing is shown and nobody answers. The box is recorded and
// answered at once with its default button (MB_DEFBUTTON1 is the first button
// of the set, MB_DEFBUTTON2 the second ...; one past the set means the
// first), or with the answer a test set (JovSetMessageBoxAnswer). Each box is
// recorded (a) in a process-wide journal (JovMessageBoxRecords), (b) as one
// UTF-8 line "caption<TAB>text\n" appended to the file the environment
// variable JOV_MESSAGEBOX_LOG names, when set (line breaks inside the text
// written as the two characters "\n", so a box stays one line), so a test can
// see what a child process showed, and (c) on stderr as
// "[MessageBox] caption: text". A null caption is "Error", as on Windows; an
// owner that is not a window is ignored (recorded as null). Returns the
// button's IDxxx, or 0 with ERROR_INVALID_MSGBOX_STYLE for an unknown
// button set.
WINBASEAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- painting and pointer capture ----------------------------------------
// A window with an invalid part gets WM_PAINT (on the desktop: when the
// desktop asks it to draw); BeginPaint gives the device context to draw with
// and the part to draw, EndPaint ends the paint. Without a display nothing is
// ever drawn: BeginPaint gives a context with no cairo context behind it.
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;
WINBASEAPI HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
WINBASEAPI BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// `rect` null: the whole client area.
WINBASEAPI BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Paints the invalid part now (a WM_PAINT sent before it returns).
WINBASEAPI BOOL UpdateWindow(HWND hwnd);
// The pointer's messages go to `hwnd` wherever the pointer is, until
// ReleaseCapture (WM_CAPTURECHANGED to the window that loses it).
WINBASEAPI HWND SetCapture(HWND hwnd);
WINBASEAPI BOOL ReleaseCapture();
WINBASEAPI HWND GetCapture();
// 96 at a scale factor of 1; the desktop's scale factor times 96 otherwise.
WINBASEAPI UINT GetDpiForWindow(HWND hwnd);

#define WM_CAPTURECHANGED 0x0215

// WM_GETMINMAXINFO's lParam: the sizes a window may take on the desktop.
typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;
#define WM_MOUSEHWHEEL 0x020E
#define WM_IME_COMPOSITION 0x010F

#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120
#ifndef GET_X_LPARAM
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#endif
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))

#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))

// Test interface (thread-safe).
struct JovMessageBoxRecord {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
    int answer;
};
WINBASEAPI std::vector<JovMessageBoxRecord> JovMessageBoxRecords();
WINBASEAPI void JovClearMessageBoxRecords();
// The answer of every following box (an IDxxx, even one the box has no
// button for); 0 goes back to the default button.
WINBASEAPI void JovSetMessageBoxAnswer(int answer /*0 = default button*/);
