// Plain types of the browser engine: thread ids, error codes, transition
// types, rectangles, times, the process entry arguments, the engine settings,
// browser settings, request-context settings, window information, popup
// features, key events and cursors.
#pragma once

#include <cstdint>

#include "CefBase.h"
#include "windows.h"

#ifndef WS_TABSTOP
#define WS_TABSTOP 0x00010000L
#endif

// ---- threads ------------------------------------------------------------------
// TID_UI is the thread that called CefInitialize (it runs CefRunMessageLoop).
// The renderer runs in the browser process here, on the UI thread, so
// TID_RENDERER is the UI thread too. TID_IO has a worker thread of its own;
// the file and launcher ids share a second worker thread.
enum cef_thread_id_t {
    TID_UI,
    TID_FILE_BACKGROUND,
    TID_FILE_USER_VISIBLE,
    TID_FILE_USER_BLOCKING,
    TID_PROCESS_LAUNCHER,
    TID_IO,
    TID_RENDERER,
};
typedef cef_thread_id_t CefThreadId;

enum cef_process_id_t { PID_BROWSER, PID_RENDERER };
typedef cef_process_id_t CefProcessId;

// ---- network error codes (negative; 0 is no error) -------------------------------
enum cef_errorcode_t {
    ERR_NONE = 0,
    ERR_IO_PENDING = -1,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_INVALID_ARGUMENT = -4,
    ERR_INVALID_HANDLE = -5,
    ERR_FILE_NOT_FOUND = -6,
    ERR_TIMED_OUT = -7,
    ERR_FILE_TOO_BIG = -8,
    ERR_UNEXPECTED = -9,
    ERR_ACCESS_DENIED = -10,
    ERR_NOT_IMPLEMENTED = -11,
    ERR_INSUFFICIENT_RESOURCES = -12,
    ERR_OUT_OF_MEMORY = -13,
    ERR_CONNECTION_CLOSED = -100,
    ERR_CONNECTION_RESET = -101,
    ERR_CONNECTION_REFUSED = -102,
    ERR_CONNECTION_ABORTED = -103,
    ERR_CONNECTION_FAILED = -104,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_INTERNET_DISCONNECTED = -106,
    ERR_SSL_PROTOCOL_ERROR = -107,
    ERR_ADDRESS_INVALID = -108,
    ERR_ADDRESS_UNREACHABLE = -109,
    ERR_SSL_CLIENT_AUTH_CERT_NEEDED = -110,
    ERR_TUNNEL_CONNECTION_FAILED = -111,
    ERR_NO_SSL_VERSIONS_ENABLED = -112,
    ERR_SSL_VERSION_OR_CIPHER_MISMATCH = -113,
    ERR_SSL_RENEGOTIATION_REQUESTED = -114,
    ERR_CONNECTION_TIMED_OUT = -118,
    ERR_CERT_COMMON_NAME_INVALID = -200,
    ERR_CERT_BEGIN = ERR_CERT_COMMON_NAME_INVALID,
    ERR_CERT_DATE_INVALID = -201,
    ERR_CERT_AUTHORITY_INVALID = -202,
    ERR_CERT_CONTAINS_ERRORS = -203,
    ERR_CERT_NO_REVOCATION_MECHANISM = -204,
    ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205,
    ERR_CERT_REVOKED = -206,
    ERR_CERT_INVALID = -207,
    ERR_CERT_WEAK_SIGNATURE_ALGORITHM = -208,
    ERR_CERT_NON_UNIQUE_NAME = -210,
    ERR_CERT_WEAK_KEY = -211,
    ERR_CERT_NAME_CONSTRAINT_VIOLATION = -212,
    ERR_CERT_VALIDITY_TOO_LONG = -213,
    ERR_CERT_END = -214,
    ERR_INVALID_URL = -300,
    ERR_DISALLOWED_URL_SCHEME = -301,
    ERR_UNKNOWN_URL_SCHEME = -302,
    ERR_TOO_MANY_REDIRECTS = -310,
    ERR_UNSAFE_REDIRECT = -311,
    ERR_UNSAFE_PORT = -312,
    ERR_INVALID_RESPONSE = -320,
    ERR_INVALID_CHUNKED_ENCODING = -321,
    ERR_METHOD_NOT_SUPPORTED = -322,
    ERR_UNEXPECTED_PROXY_AUTH = -323,
    ERR_EMPTY_RESPONSE = -324,
    ERR_RESPONSE_HEADERS_TOO_BIG = -325,
    ERR_CACHE_MISS = -400,
    ERR_INSECURE_RESPONSE = -501,
};
typedef cef_errorcode_t ErrorCode;

// The engine's symbolic name of an error code ("ERR_NAME_NOT_RESOLVED"), or
// "UNKNOWN".
CEF_EXPORT const char* CefGetErrorName(int code);

// ---- navigation ---------------------------------------------------------------
enum cef_transition_type_t : uint32_t {
    TT_LINK = 0,
    TT_EXPLICIT = 1,
    TT_AUTO_BOOKMARK = 2,
    TT_AUTO_SUBFRAME = 3,
    TT_MANUAL_SUBFRAME = 4,
    TT_GENERATED = 5,
    TT_AUTO_TOPLEVEL = 6,
    TT_FORM_SUBMIT = 7,
    TT_RELOAD = 8,
    TT_SOURCE_MASK = 0xFF,
    TT_BLOCKED_FLAG = 0x00800000,
    TT_FORWARD_BACK_FLAG = 0x01000000,
    TT_DIRECT_LOAD_FLAG = 0x02000000,
    TT_HOME_PAGE_FLAG = 0x04000000,
    TT_FROM_API_FLAG = 0x08000000,
    TT_CHAIN_START_FLAG = 0x10000000,
    TT_CHAIN_END_FLAG = 0x20000000,
    TT_CLIENT_REDIRECT_FLAG = 0x40000000,
    TT_SERVER_REDIRECT_FLAG = 0x80000000,
};
typedef cef_transition_type_t TransitionType;

enum cef_window_open_disposition_t {
    CEF_WOD_UNKNOWN,
    CEF_WOD_CURRENT_TAB,
    CEF_WOD_SINGLETON_TAB,
    CEF_WOD_NEW_FOREGROUND_TAB,
    CEF_WOD_NEW_BACKGROUND_TAB,
    CEF_WOD_NEW_POPUP,
    CEF_WOD_NEW_WINDOW,
    CEF_WOD_SAVE_TO_DISK,
    CEF_WOD_OFF_THE_RECORD,
    CEF_WOD_IGNORE_ACTION,
};
typedef cef_window_open_disposition_t WindowOpenDisposition;

enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
    TS_PROCESS_OOM,
};
typedef cef_termination_status_t TerminationStatus;

enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE, RV_CONTINUE_ASYNC };

enum cef_focus_source_t { FOCUS_SOURCE_NAVIGATION = 0, FOCUS_SOURCE_SYSTEM };

enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT,
    LOGSEVERITY_VERBOSE,
    LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
    LOGSEVERITY_INFO,
    LOGSEVERITY_WARNING,
    LOGSEVERITY_ERROR,
    LOGSEVERITY_FATAL,
    LOGSEVERITY_DISABLE = 99,
};

enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED };

// ---- geometry and time ---------------------------------------------------------
struct CefRect {
    int x = 0, y = 0, width = 0, height = 0;
    CefRect() = default;
    CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
    void Set(int x_, int y_, int w, int h) { x = x_; y = y_; width = w; height = h; }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const CefRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};
struct CefPoint { int x = 0, y = 0; };
struct CefSize { int width = 0, height = 0; };

// A point in time: microseconds since 1601-01-01 00:00:00 UTC (the Windows
// epoch), as the engine keeps times. 0 means "none".
struct CEF_EXPORT CefBaseTime {
    int64_t val = 0;
    static CefBaseTime FromTimeT(int64_t unixSeconds);
    int64_t ToTimeT() const;   // whole seconds since 1970 (rounded down)
    static CefBaseTime Now();
};

// A calendar time in UTC, field by field.
struct CEF_EXPORT CefTime {
    int year = 0;          // four digits
    int month = 0;         // 1 to 12
    int day_of_week = 0;   // 0 (Sunday) to 6; ignored when converting
    int day_of_month = 0;  // 1 to 31
    int hour = 0, minute = 0, second = 0, millisecond = 0;

    CefTime() = default;
    CefTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
        : year(y), month(mo), day_of_month(d), hour(h), minute(mi), second(s) {}
    // False for fields out of range.
    bool GetBaseTime(CefBaseTime& out) const;
    int64_t GetTimeT() const;      // seconds since 1970, may be beyond 2038
    void SetTimeT(int64_t unixSeconds);
};

// ---- process entry and settings --------------------------------------------------
// Arguments of the process entry. On this platform the process's own command
// line is read when `command_line` is empty; a test (or a program that wants
// another command line for the engine) fills `command_line` with a Windows
// command line instead ("prog.exe --type=renderer").
struct CefMainArgs {
    HINSTANCE instance = nullptr;
    std::wstring command_line;
    CefMainArgs() = default;
    explicit CefMainArgs(HINSTANCE inst) : instance(inst) {}
    CefMainArgs(HINSTANCE inst, const std::wstring& commandLine) : instance(inst), command_line(commandLine) {}
};

typedef uint32_t cef_color_t;
#define CefColorSetARGB(a, r, g, b) \
    static_cast<cef_color_t>((unsigned(a) << 24) | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b))

// Engine settings given to CefInitialize. Paths may use "\" or "/".
// root_cache_path/cache_path: the global request context keeps its cookies
// in a file "Cookies" under cache_path (nothing is written when it is empty).
struct CefSettings {
    size_t size = sizeof(CefSettings);
    int no_sandbox = 0;
    CefString browser_subprocess_path;
    int multi_threaded_message_loop = 0;   // accepted; the loop is always the UI thread's
    int external_message_pump = 0;
    int windowless_rendering_enabled = 0;
    int command_line_args_disabled = 0;
    CefString cache_path;
    CefString root_cache_path;
    int persist_session_cookies = 0;
    CefString user_agent;                  // empty: the engine's own
    CefString user_agent_product;
    CefString locale;
    CefString log_file;
    // The engine's own log lines (through the sinks of the process's spdlog
    // logger): LOGSEVERITY_DISABLE (99) turns them off, WARNING keeps warnings
    // and errors, DEFAULT and INFO keep information lines too.
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    CefString javascript_flags;
    CefString resources_dir_path;
    CefString locales_dir_path;
    int remote_debugging_port = 0;
    int uncaught_exception_stack_size = 0;
    cef_color_t background_color = 0;
    CefString accept_language_list;
    CefString cookieable_schemes_list;
    int cookieable_schemes_exclude_defaults = 0;
    // This engine's own limits of what it fetches; 0 keeps the default. A
    // transfer ends with ERR_TIMED_OUT (a download as interrupted) when it
    // takes longer than its total time (headers, redirects and body), or
    // when it stays below the low speed for that many seconds in a row.
    // Page loads: 120 s in all, 1024 bytes a second over 60 s (as long as the
    // silence the engine waits for a server's first byte). Downloads may take
    // longer: 6 hours in all, with the same low speed.
    int load_timeout_ms = 0;
    int load_low_speed_bytes_per_second = 0;
    int load_low_speed_seconds = 0;
    int download_timeout_ms = 0;
    int download_low_speed_bytes_per_second = 0;
    int download_low_speed_seconds = 0;
};

// Per-browser settings (only what the client uses is acted upon).
struct CefBrowserSettings {
    size_t size = sizeof(CefBrowserSettings);
    int windowless_frame_rate = 0;   // 0: the engine's default (30)
    CefString standard_font_family;
    int default_font_size = 0;
    cef_state_t javascript = STATE_DEFAULT;
    cef_state_t javascript_access_clipboard = STATE_DEFAULT;
    cef_state_t local_storage = STATE_DEFAULT;
    cef_state_t databases = STATE_DEFAULT;
    cef_state_t webgl = STATE_DEFAULT;
    cef_color_t background_color = 0;
};

// Settings of a request context; an empty cache_path keeps it in memory.
struct CefRequestContextSettings {
    size_t size = sizeof(CefRequestContextSettings);
    CefString cache_path;
    int persist_session_cookies = 0;
    CefString accept_language_list;
    CefString cookieable_schemes_list;
    int cookieable_schemes_exclude_defaults = 0;
};

// Where and how a browser's window is made. A browser always gets a window of
// the Windows subset (class "CefBrowserWindow"), except a windowless one.
struct CefWindowInfo {
    DWORD ex_style = 0;
    CefString window_name;
    DWORD style = 0;
    CefRect bounds;
    HWND parent_window = nullptr;
    HMENU menu = nullptr;
    int windowless_rendering_enabled = 0;
    int shared_texture_enabled = 0;
    int external_begin_frame_enabled = 0;
    HWND window = nullptr;   // set by the engine to the browser's window

    // A visible child of `parent` at `rect`.
    void SetAsChild(HWND parent, const CefRect& rect) {
        style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
        parent_window = parent;
        bounds = rect;
    }
    // A top-level popup window owned by `parent`.
    void SetAsPopup(HWND parent, const CefString& name) {
        style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
        parent_window = parent;
        window_name = name;
        bounds = CefRect(CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    }
    void SetAsWindowless(HWND parent) {
        windowless_rendering_enabled = 1;
        parent_window = parent;
    }
};

// What window.open asked for.
struct CefPopupFeatures {
    int x = 0, xSet = 0;
    int y = 0, ySet = 0;
    int width = 0, widthSet = 0;
    int height = 0, heightSet = 0;
    int isPopup = 0;
};

// ---- input -----------------------------------------------------------------------
enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

enum cef_event_flags_t : uint32_t {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
    EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
    EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
    EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
    EVENTFLAG_COMMAND_DOWN = 1 << 7,
    EVENTFLAG_NUM_LOCK_ON = 1 << 8,
    EVENTFLAG_IS_KEY_PAD = 1 << 9,
    EVENTFLAG_IS_LEFT = 1 << 10,
    EVENTFLAG_IS_RIGHT = 1 << 11,
};

struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    uint32_t modifiers = 0;          // cef_event_flags_t
    int windows_key_code = 0;        // virtual-key code
    int native_key_code = 0;
    int is_system_key = 0;
    wchar_t character = 0;
    wchar_t unmodified_character = 0;
    int focus_on_editable_field = 0;
};
// The platform event behind a key event (the window message), or null.
typedef MSG* CefEventHandle;

enum cef_cursor_type_t { CT_POINTER = 0, CT_CROSS, CT_HAND, CT_IBEAM, CT_WAIT, CT_HELP };
typedef HCURSOR CefCursorHandle;
struct CefCursorInfo {
    CefPoint hotspot;
    float image_scale_factor = 1.0f;
    void* buffer = nullptr;
    CefSize size;
};

enum cef_log_item_t { LOG_SEVERITY_INFO_ITEM = 0 };
