// CDuiString, logging, text helpers and the skin resources (folder or zip).
#include "Internal.h"
#include "Render.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <sstream>

namespace DuiLib {

// ---- CDuiString -------------------------------------------------------------

CDuiString::CDuiString(LPCTSTR text, int length) { Assign(text, length); }

// A null text empties the string, and a negative length takes the whole terminated text. Otherwise
// length is only an upper limit: wcsnlen stops at the terminator, so "abc" with length 10 stores
// three characters and reads nothing past them.
void CDuiString::Assign(LPCTSTR text, int length) {
    if (!text) {
        m_str.clear();
        return;
    }
    if (length < 0)
        m_str.assign(text);
    else
        m_str.assign(text, wcsnlen(text, static_cast<size_t>(length)));
}

// Null compares as the empty string, so it equals an empty CDuiString and sorts before any other.
int CDuiString::Compare(LPCTSTR text) const { return m_str.compare(text ? text : L""); }

int CDuiString::CompareNoCase(LPCTSTR text) const { return jov::text::CompareNoCase(std::wstring_view(m_str), text ? text : L""); }

void CDuiString::MakeUpper() { m_str = jov::text::ToUpperAscii(m_str); }
void CDuiString::MakeLower() { m_str = detail::ToLowerAscii(m_str); }

// A negative length gives an empty string. A length beyond the end gives the whole string, because
// substr clamps its count.
CDuiString CDuiString::Left(int length) const {
    if (length < 0) length = 0;
    return CDuiString(m_str.substr(0, static_cast<size_t>(length)));
}

// A negative length means "to the end": Mid(5, -1) of "skin.xml" gives "xml".
CDuiString CDuiString::Mid(int pos, int length) const {
    if (pos < 0) pos = 0;
    // substr throws when the start lies past the end, so such positions return an empty string
    // here instead.
    if (static_cast<size_t>(pos) >= m_str.size()) return CDuiString();
    return CDuiString(m_str.substr(static_cast<size_t>(pos), length < 0 ? std::wstring::npos : static_cast<size_t>(length)));
}

CDuiString CDuiString::Right(int length) const {
    if (length < 0) length = 0;
    // Clamping to the size keeps the subtraction below from wrapping around. For "skin.xml" and
    // length 3 the copy starts at 8 - 3 = 5.
    size_t n = std::min(m_str.size(), static_cast<size_t>(length));
    return CDuiString(m_str.substr(m_str.size() - n));
}

int CDuiString::Find(TCHAR ch, int pos) const {
    if (pos < 0) pos = 0;
    auto r = m_str.find(ch, static_cast<size_t>(pos));
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

// Returns -1 for null as well as for no match. A negative start counts as 0, and a start past the
// end finds nothing.
int CDuiString::Find(LPCTSTR text, int pos) const {
    if (!text) return -1;
    if (pos < 0) pos = 0;
    auto r = m_str.find(text, static_cast<size_t>(pos));
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::ReverseFind(TCHAR ch) const {
    auto r = m_str.rfind(ch);
    return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

// Returns the number of replacements made. An empty search text is turned away first, since it
// would match at every position and the loop might not end.
int CDuiString::Replace(LPCTSTR from, LPCTSTR to) {
    if (!from || !*from) return 0;
    // Both texts are copied because the arguments may point into m_str, which the loop changes.
    std::wstring f(from), t(to ? to : L"");
    int count = 0;
    // The search resumes behind the inserted text, so replacements are never scanned again.
    // Replacing "a" by "aa" in "a" therefore stops after one step, at position 2.
    for (size_t pos = 0; (pos = m_str.find(f, pos)) != std::wstring::npos; pos += t.size()) {
        m_str.replace(pos, f.size(), t);
        ++count;
    }
    return count;
}

namespace {
// Window code writes wide formats the Windows way: %s and %c take wide text,
// %hs and %hc narrow. The C library reads %s in a wide format as narrow, so
// the format is rewritten to %ls / %lc (and %hs / %hc to %s / %c).
std::wstring WindowsFormatToC(LPCTSTR format) {
    // Only width prefixes and letter case change; the number and order of conversions stay, so the
    // caller's argument list still fits. For example "%-8s|%hs" becomes "%-8ls|%s". Conversions
    // not handled below, such as "%d" or "%ls", are copied through unchanged by the outer loop.
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%') continue;
        // Both signs are consumed together, otherwise the second one would be taken for the start
        // of a new conversion.
        if (p[1] == L'%') {
            out += *++p;
            continue;
        }
        // flags, width, precision
        while (p[1] && wcschr(L"-+ #0123456789.*", p[1])) out += *++p;
        // Looks two characters ahead so that "%hd" keeps its h. Only a string or character letter
        // after the h makes it a text width.
        if (p[1] == L'h' && (p[2] == L's' || p[2] == L'c' || p[2] == L'S' || p[2] == L'C')) {
            ++p;  // narrow: the C meaning of a plain %s / %c
            out += static_cast<wchar_t>(std::towlower(*++p));
            continue;
        }
        if (p[1] == L's' || p[1] == L'c') {
            out += L'l';
            out += *++p;
            continue;
        }
        if (p[1] == L'S' || p[1] == L'C') {  // the other width of %s: narrow here
            out += static_cast<wchar_t>(std::towlower(*++p));
            continue;
        }
    }
    return out;
}

// Returns the length written, or -1 with an empty result if formatting keeps failing. The result
// is assigned only after a successful pass, so an argument may point into the string being
// formatted.
int FormatV(std::wstring& out, LPCTSTR rawFormat, va_list args) {
    if (!rawFormat) {
        out.clear();
        return 0;
    }
    std::wstring format = WindowsFormatToC(rawFormat);
    // Grow until it fits.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        // Each attempt uses up the list it is given, so every pass needs a fresh copy of args.
        va_copy(copy, args);
        int n = vswprintf(buffer.data(), buffer.size(), format.c_str(), copy);
        va_end(copy);
        if (n >= 0) {
            out.assign(buffer.data(), static_cast<size_t>(n));
            return n;
        }
        // vswprintf returns a negative value both for a short buffer and for a conversion error,
        // without the size needed. The limit ends the retries in the second case. Sizes run 256,
        // 1024, 4096 and so on, and the last one tried is 2^26 characters.
        if (buffer.size() > (1u << 24)) {
            out.clear();
            return -1;
        }
        buffer.resize(buffer.size() * 4);
    }
}
}  // namespace

int CDuiString::Format(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(m_str, format, args);
    va_end(args);
    return n;
}

// Gives the same result as Format, with the same growing buffer; no shorter length limit applies.
int CDuiString::SmallFormat(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = FormatV(m_str, format, args);
    va_end(args);
    return n;
}

// ---- helpers ------------------------------------------------------------------

namespace detail {

// The name is looked up on each call, so a "duilib" logger registered later is picked up without a
// restart. Until then the messages go to spdlog's default logger.
std::shared_ptr<spdlog::logger> Log() {
    if (auto named = spdlog::get("duilib")) return named;
    return spdlog::default_logger();
}

// Converts in two passes, first to measure and then to fill. The length is passed explicitly, so
// no terminator is counted and embedded nulls survive. Empty input returns early because the API
// treats a length of 0 as an error; a failed conversion gives an empty string.
std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Registering the same text yields the same message number in every process of the session, so the
// text is the identity of the message. The static keeps the first result, and later calls cost no
// registration.
UINT AsyncNotifyMessage() {
    static const UINT m = RegisterWindowMessageW(L"DuiLib.AsyncNotify");
    return m;
}
UINT AutomationMessage() {
    static const UINT m = RegisterWindowMessageW(L"DuiLib.Automation");
    return m;
}
UINT ReloadTextMessage() {
    static const UINT m = RegisterWindowMessageW(L"DuiLib.ReloadText");
    return m;
}

}  // namespace detail

// ---- skin resources ---------------------------------------------------------------

namespace {

// The mutex guards all the other fields: readers take it shared, writers exclusive. It is not
// recursive, so code holding it must not call a CPaintManagerUI method that locks it again.
struct ResourceState {
    std::shared_mutex mutex;
    HINSTANCE instance = nullptr;
    HINSTANCE resourceDll = nullptr;
    // Empty means the folder of the executable, which LoadResourceFile fills in when it reads.
    std::wstring resourcePath;
    // Kept for its getter and setter only; LoadResourceFile chooses between archive and folder by
    // haveZip.
    int resourceType = UILIB_FILE;
    std::wstring zipName;  // the zip file's name, or empty for bytes
    bool cachedZip = false;
    // Separate from zipEntries being empty: an archive without files is still in force and still
    // keeps lookups away from the folder.
    bool haveZip = false;
    // Lower-case entry name ("/" separated) -> content.
    std::map<std::string, std::string> zipEntries;
};

ResourceState& Resources() {
    static ResourceState* s = new ResourceState;  // lives to the end of the process
    return *s;
}

// Used both for storing entries and for looking them up, so any change here affects both sides
// alike. For example ".\Images\BG.png" becomes "images/bg.png".
std::string NormaliseName(const std::wstring& name) {
    std::string n = detail::ToUtf8(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    while (n.rfind("./", 0) == 0) n.erase(0, 2);
    while (!n.empty() && n.front() == '/') n.erase(0, 1);
    // Zip names compare without regard to case, as the skin's own file names do.
    return jov::text::ToLowerAscii(n);
}

// Unpacks every regular file into memory. After a failure entries may hold the files read so far,
// so the caller must discard it.
bool ReadZip(const void* data, size_t size, std::map<std::string, std::string>& entries, std::string& error) {
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_memory(a, data, size) != ARCHIVE_OK) {
        error = archive_error_string(a) ? archive_error_string(a) : "not an archive";
        archive_read_free(a);
        return false;
    }
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        // Directories and other special entries carry no content to serve; the next header call
        // skips over them.
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* path = archive_entry_pathname(entry);
        if (!path) continue;
        std::string content;
        char buffer[16384];
        la_ssize_t n;
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
        if (n < 0) {
            // The message belongs to the archive object, so it is copied before the object is
            // freed.
            error = std::string("entry ") + path + ": " + (archive_error_string(a) ? archive_error_string(a) : "read error");
            archive_read_free(a);
            return false;
        }
        // Names that differ only in case or slash style share one key, and the later entry
        // replaces the earlier one.
        entries[NormaliseName(detail::FromUtf8(path))] = std::move(content);
    }
    // Only a clean end of the archive counts as success. Any other status, even a warning, ends
    // the loop and rejects the whole archive.
    if (r != ARCHIVE_EOF) {
        error = archive_error_string(a) ? archive_error_string(a) : "damaged archive";
        archive_read_free(a);
        return false;
    }
    archive_read_free(a);
    return true;
}

// Binary mode keeps the bytes unchanged. An empty file succeeds with empty content, because the
// failed insertion marks ss and not in. If the file cannot be opened, content is left as it was.
bool ReadFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    content = ss.str();
    return !in.bad();
}

// Joins with exactly one separator added where needed: "res" and "a\b.png" give "res/a/b.png". An
// empty folder adds nothing, so the name stays relative.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring n = name;
    std::replace(n.begin(), n.end(), L'\\', L'/');
    if (!n.empty() && n.front() == L'/') return n;  // absolute
    std::wstring f = folder;
    std::replace(f.begin(), f.end(), L'\\', L'/');
    if (!f.empty() && f.back() != L'/') f += L'/';
    return f + n;
}

}  // namespace

HINSTANCE CPaintManagerUI::GetInstance() {
    std::shared_lock lock(Resources().mutex);
    return Resources().instance;
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
    std::unique_lock lock(Resources().mutex);
    Resources().instance = hInst;
}

// Returns the executable's folder with its trailing separator, so "C:\App\demo.exe" gives
// "C:\App\". It takes no lock, which lets LoadResourceFile call it while holding the mutex.
CDuiString CPaintManagerUI::GetInstancePath() {
    wchar_t path[MAX_PATH * 4] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring p(path, n);
    auto slash = p.find_last_of(L"/\\");
    p = slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
    return CDuiString(p);
}

CDuiString CPaintManagerUI::GetCurrentPath() { return GetInstancePath(); }

// Falls back to the instance handle while no separate resource module is set.
HINSTANCE CPaintManagerUI::GetResourceDll() {
    std::shared_lock lock(Resources().mutex);
    return Resources().resourceDll ? Resources().resourceDll : Resources().instance;
}

void CPaintManagerUI::SetResourceDll(HINSTANCE hInst) {
    std::unique_lock lock(Resources().mutex);
    Resources().resourceDll = hInst;
}

CDuiString CPaintManagerUI::GetResourcePath() {
    std::shared_lock lock(Resources().mutex);
    return CDuiString(Resources().resourcePath);
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    std::unique_lock lock(Resources().mutex);
    Resources().resourcePath = pStrPath ? pStrPath : L"";
}

int CPaintManagerUI::GetResourceType() {
    std::shared_lock lock(Resources().mutex);
    return Resources().resourceType;
}

void CPaintManagerUI::SetResourceType(int nType) {
    std::unique_lock lock(Resources().mutex);
    Resources().resourceType = nType;
}

// The contents are copied into the entry map, so the caller may release the buffer after the call.
// Unpacking happens before the lock is taken, which keeps readers from waiting on it.
bool CPaintManagerUI::SetResourceZip(LPVOID pVoid, unsigned int len, LPCTSTR password) {
    detail::ClearSkinImages();  // images of the archive before are no longer the skin's
    std::map<std::string, std::string> entries;
    std::string error;
    bool ok = false;
    if (password && *password)
        error = "password-protected skin archives are not supported";
    else if (!pVoid || len == 0)
        error = "no bytes";
    else
        ok = ReadZip(pVoid, len, entries, error);
    std::unique_lock lock(Resources().mutex);
    auto& r = Resources();
    // The previous archive is dropped even when the new one failed, so LoadResourceFile then reads
    // from the folder rather than from an outdated skin.
    r.zipEntries.clear();
    r.haveZip = false;
    r.zipName.clear();
    if (!ok) {
        detail::Log()->error("skin archive (zip bytes, {} bytes) cannot be read: {}", len, error);
        return false;
    }
    r.zipEntries = std::move(entries);
    r.haveZip = true;
    r.cachedZip = true;
    return true;
}

bool CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip, LPCTSTR password) {
    // A relative name is resolved against the resource path. GetResourcePath locks the mutex
    // itself, so it has to run before any lock taken here.
    std::wstring path = JoinPath(GetResourcePath().str(), pstrZip ? pstrZip : L"");
    std::string bytes;
    if (!pstrZip || !*pstrZip || !ReadFile(detail::ToUtf8(path), bytes)) {
        detail::Log()->error("skin archive \"{}\" cannot be opened", detail::ToUtf8(path));
        std::unique_lock lock(Resources().mutex);
        Resources().zipEntries.clear();
        Resources().haveZip = false;
        return false;
    }
    // This overload takes the mutex itself, clears the name and marks the archive as cached. The
    // name and the caller's flag can therefore only be stored afterwards, under a new lock.
    bool ok = SetResourceZip(bytes.data(), static_cast<unsigned int>(bytes.size()), password);
    if (ok) {
        std::unique_lock lock(Resources().mutex);
        Resources().zipName = pstrZip;
        Resources().cachedZip = bCachedResourceZip;
    }
    return ok;
}

CDuiString CPaintManagerUI::GetResourceZip() {
    std::shared_lock lock(Resources().mutex);
    return CDuiString(Resources().zipName);
}

bool CPaintManagerUI::IsCachedResourceZip() {
    std::shared_lock lock(Resources().mutex);
    return Resources().haveZip && Resources().cachedZip;
}

// The folder is tried first and the bare name second: for folder "images" and name "a.png" that is
// "images/a.png", then "a.png". The same order holds for the archive and for the disk.
bool CPaintManagerUI::LoadResourceFile(LPCTSTR pstrName, std::string& content, LPCTSTR pstrFolder) {
    if (!pstrName || !*pstrName) return false;
    std::wstring name = pstrName;
    std::shared_lock lock(Resources().mutex);
    auto& r = Resources();
    if (r.haveZip) {
        std::vector<std::string> candidates;
        if (pstrFolder && *pstrFolder) candidates.push_back(NormaliseName(JoinPath(pstrFolder, name)));
        candidates.push_back(NormaliseName(name));
        for (const auto& c : candidates) {
            auto it = r.zipEntries.find(c);
            if (it != r.zipEntries.end()) {
                // Copied while the shared lock is held, since a writer may replace the map as soon
                // as it is released.
                content = it->second;
                return true;
            }
        }
        // An archive in force hides the disk: a name it lacks is a failure and is not looked up in
        // the folder.
        return false;
    }
    // The base path is copied under the lock and the lock then released, so slow disk reads do not
    // hold up writers.
    std::wstring base = r.resourcePath.empty() ? GetInstancePath().str() : r.resourcePath;
    lock.unlock();
    if (pstrFolder && *pstrFolder && ReadFile(detail::ToUtf8(JoinPath(JoinPath(base, pstrFolder), name)), content))
        return true;
    return ReadFile(detail::ToUtf8(JoinPath(base, name)), content);
}

// Drops the archive and the resource module but keeps the instance, resource path and type. Later
// loads read from the folder, and GetResourceDll returns the instance again.
void CPaintManagerUI::Term() {
    detail::ClearSkinImages();
    std::unique_lock lock(Resources().mutex);
    auto& r = Resources();
    r.zipEntries.clear();
    r.haveZip = false;
    r.zipName.clear();
    r.resourceDll = nullptr;
}

}  // namespace DuiLib
