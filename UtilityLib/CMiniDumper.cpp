/*
 * Gathers the program name and a private dump folder while the process is healthy, then turns an
 * unhandled exception into a full-memory dump file and the end of the process. The constructor
 * fills the name and folder buffers and registers a static handler, which finds the current
 * instance through a static pointer and hands it the exception. From there the path is built, the
 * file created and the dump written under a shared critical section. An empty folder buffer is the
 * sign that no dump can be written, and the crash path tests it.
 */
#include "CMiniDumper.h"

#include "DbgHelp.h"
#include "ShlObj.h"

#include <ctime>
#include <cwchar>

CMiniDumper* CMiniDumper::s_pMiniDumper = nullptr;
CCriticalSection* CMiniDumper::s_pCriticalSection = nullptr;

namespace {

// Builds texts in a fixed buffer: what runs inside a crash must not allocate.
class Text {
public:
    Text(wchar_t* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = L'\0'; }
    Text& Add(const wchar_t* text) {
        for (const wchar_t* p = text; p && *p; ++p) Put(*p);
        return *this;
    }
    // Collects the digits from the lowest up and then writes them backwards: 305 is stored as 5,
    // 0, 3 and comes out as "305". The do-while gives 0 its one digit, and negating in unsigned
    // arithmetic keeps the smallest long long from overflowing.
    Text& Add(long long value) {
        wchar_t digits[24];
        size_t n = 0;
        bool negative = value < 0;
        unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative) Put(L'-');
        while (n) Put(digits[--n]);
        return *this;
    }
    // False when something did not fit (the text is cut).
    bool Complete() const { return !cut_; }

private:
    void Put(wchar_t c) {
        // One place is kept for the terminator, so a buffer of size 4 takes three characters and
        // the text stays terminated after each one.
        if (used_ + 1 >= size_) {
            cut_ = true;
            return;
        }
        buffer_[used_++] = c;
        buffer_[used_] = L'\0';
    }
    wchar_t* buffer_;
    size_t size_;
    size_t used_ = 0;
    bool cut_ = false;
};

// A nonzero exit code for a crash: its exception code (whose low byte the
// system keeps), as a crashed process ends on Windows.
UINT CrashExitCode(PEXCEPTION_POINTERS pointers) {
    DWORD code = (pointers && pointers->ExceptionRecord) ? pointers->ExceptionRecord->ExceptionCode : 0;
    // 0xC0000005 has the low byte 5 and is returned whole; a code ending in 00, or missing
    // exception data, gives 1.
    return (code & 0xFF) ? code : 1;
}

}  // namespace

CMiniDumper::CMiniDumper(bool ask) : m_bPromptUserForMiniDump(ask) {
    // Everything a crash needs is prepared here, outside any crash.
    wchar_t module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A path that does not fit is reported as a length equal to the buffer size, so that length
    // counts as a failure and the fixed name below is used.
    if (length > 0 && length < MAX_PATH) {
        const wchar_t* name = module;
        for (const wchar_t* p = module; *p; ++p)
            if (*p == L'/' || *p == L'\\') name = p + 1;
        Text(m_szAppBaseName, MAX_PATH).Add(name);
    }
    if (m_szAppBaseName[0] == L'\0') Text(m_szAppBaseName, MAX_PATH).Add(L"JOVClient");

    wchar_t localData[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localData))) {
        wchar_t folder[MAX_PATH];
        Text path(folder, MAX_PATH);
        path.Add(localData).Add(L"/JOVMiniClient/CrashDumps");
        if (path.Complete() && MiniDumpPrepareFolderW(folder)) Text(m_szAppPath, MAX_PATH).Add(folder).Add(L"/");
    }

    // Made once and reused when a later instance takes over from an earlier one.
    if (s_pCriticalSection == nullptr) s_pCriticalSection = new CCriticalSection;
    s_pMiniDumper = this;
    // Registered last, so the handler finds the buffers, the lock and the instance pointer ready.
    SetUnhandledExceptionFilter(unhandledExceptionHandler);
}

CMiniDumper::~CMiniDumper() {
    // Only the instance in use owns the critical section; crashes after it
    // are left to the system.
    if (s_pMiniDumper != this) return;
    s_pMiniDumper = nullptr;
    delete s_pCriticalSection;
    s_pCriticalSection = nullptr;
}

LONG WINAPI CMiniDumper::unhandledExceptionHandler(PEXCEPTION_POINTERS pointers) {
    if (s_pMiniDumper == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    return s_pMiniDumper->writeMiniDump(pointers);
}

void CMiniDumper::setMiniDumpFileName() {
    Text(m_szMiniDumpPath, MAX_PATH)
        .Add(m_szAppPath)
        .Add(m_szAppBaseName)
        .Add(L".")
        .Add(static_cast<long long>(std::time(nullptr)))
        .Add(L".dmp");
}

LONG CMiniDumper::writeMiniDump(PEXCEPTION_POINTERS pointers) {
    m_pExceptionInfo = pointers;
    wchar_t message[2 * MAX_PATH];
    bool haveMessage = false;
    setMiniDumpFileName();

    HANDLE file = m_szAppPath[0] ? MiniDumpCreateFileW(m_szMiniDumpPath) : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        // Without a folder no file call was made, so GetLastError would give an unrelated code; a
        // fixed one is reported instead.
        DWORD error = m_szAppPath[0] ? GetLastError() : ERROR_ACCESS_DENIED;
        Text(message, 2 * MAX_PATH)
            .Add(L"Failed to create the mini-dump file '")
            .Add(m_szMiniDumpPath)
            .Add(L"' (error ")
            .Add(static_cast<long long>(error))
            .Add(L")");
        haveMessage = true;
    } else {
        MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, FALSE};
        BOOL written;
        DWORD error;
        {
            // Two threads crashing together write one after the other.
            if (s_pCriticalSection) s_pCriticalSection->lock();
            written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithFullMemory,
                                        &info, nullptr, nullptr);
            // Read at once, because unlocking and closing the file may overwrite the thread's last
            // error.
            error = GetLastError();
            if (s_pCriticalSection) s_pCriticalSection->unlock();
        }
        MiniDumpCloseFile(file);
        // A written dump ends the process here, so the message below is built only after a failed
        // write.
        if (written) TerminateProcess(GetCurrentProcess(), CrashExitCode(pointers));
        Text(message, 2 * MAX_PATH)
            .Add(L"Failed to save the mini-dump file to '")
            .Add(m_szMiniDumpPath)
            .Add(L"' (error ")
            .Add(static_cast<long long>(error))
            .Add(L")");
        haveMessage = true;
    }
    if (haveMessage && m_bPromptUserForMiniDump) {
        OutputDebugStringW(message);
        OutputDebugStringW(L"\n");
    }
    TerminateProcess(GetCurrentProcess(), CrashExitCode(pointers));
    return EXCEPTION_EXECUTE_HANDLER;  // not reached: the process has ended
}
