#include "CVYLConfig.h"

#include "CLogger.h"
#include "CMarkupXml.h"
#include "FileOps.h"

#include <windows.h>

#include <climits>
#include <cwctype>
#include <mutex>

namespace JOVConfigFile {

namespace {

// Saves of one file are serialised between the threads and processes of the
// user (a named mutex per path), so that a save never writes back a document
// read before another save finished.
class SaveLock {
public:
    explicit SaveLock(const std::wstring& path) {
        std::wstring name = L"Local\\JOVConfigFileSave:" + path;
        m_handle = CreateMutexW(nullptr, FALSE, name.c_str());
        if (m_handle == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg(L"no save lock for {} (error {}); saving without it"), "ConfigFile", path,
                     GetLastError());
            m_held = true;
            return;
        }
        DWORD result = WaitForSingleObject(m_handle, 10000);
        m_owned = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
        m_held = m_owned;
        if (!m_held) {
            LOG_WARN(CLogger::getOutPutMsg(L"another save of {} did not finish in time"), "ConfigFile", path);
        }
    }
    ~SaveLock() {
        if (m_owned) ReleaseMutex(m_handle);
        if (m_handle) CloseHandle(m_handle);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool Held() const { return m_held; }

private:
    HANDLE m_handle = nullptr;
    bool m_owned = false;
    bool m_held = false;
};

}  // namespace

std::wstring Folder() { return FileOps::GetCurrentDir(); }

// Loads `fileName` of the configuration folder and enters its root `root`.
// False when the file is missing, broken or lacks the root. The result is
// the only report: a missing file or element is a normal state of these
// files (read again and again by the guide and the log channel), not worth a
// log line.
bool OpenRoot(const wchar_t* fileName, const wchar_t* root, CMarkupXml& xml, std::wstring& path) {
    path = Folder() + fileName;
    if (!FileOps::FileExist(path.c_str())) return false;
    if (!xml.Load(path)) return false;
    return xml.FindElem(root) && xml.IntoElem();
}

bool SaveValue(const wchar_t* fileName, const wchar_t* root, const std::wstring& element, const std::wstring& value) {
    const std::wstring path = Folder() + fileName;
    if (!FileOps::FileExist(path.c_str())) {
        // No file at all: nothing to change. Something else in its place
        // (a folder) is an error.
        return !FileOps::DirExist(path.c_str());
    }
    // A name, not a path: "*" or "a/b" would pick some other element.
    if (!CMarkupXml::IsValidName(element)) return false;
    // Only trouble with the save lock is logged: the lock is this build's
    // own addition and its failure says nothing about the file.
    SaveLock lock(path);
    if (!lock.Held()) return false;
    CMarkupXml xml;
    std::wstring loaded;
    if (!OpenRoot(fileName, root, xml, loaded)) return false;
    if (!xml.FindElem(element) && !xml.AddElem(element)) return false;
    if (!xml.SetAttrib(L"Value", value)) return false;
    // The file names the user's account: private like the other user files,
    // also when it came 0644 from the payload.
    return xml.Save(path, CMarkupXml::Access::OwnerOnly);
}

// A decimal number; 0 when the text is not one (or does not fit).
int ToInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    size_t digits = 0;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
        value = value * 10 + (text[i] - L'0');
        if (value > INT_MAX) return 0;
    }
    while (i < text.size() && std::iswspace(text[i])) ++i;
    if (digits == 0 || i != text.size()) return 0;
    return static_cast<int>(negative ? -value : value);
}

}  // namespace JOVConfigFile

CVYLConfig::CVYLConfig() = default;
CVYLConfig::CVYLConfig(const CVYLConfig& other) = default;
CVYLConfig& CVYLConfig::operator=(const CVYLConfig& other) = default;
CVYLConfig::~CVYLConfig() = default;

std::wstring CVYLConfig::GetFolder() { return JOVConfigFile::Folder(); }

bool CVYLConfig::LoadConfig() {
    CMarkupXml xml;
    std::wstring path;
    if (!JOVConfigFile::OpenRoot(kFileName, kRootName, xml, path)) return false;
    // Each search goes on after the element found before.
    if (!xml.FindElem(L"Version")) return false;
    Version = xml.GetAttrib(L"Value");
    if (!xml.FindElem(L"LastLoginUser")) return false;
    LastLoginUser = xml.GetAttrib(L"Value");
    if (!xml.FindElem(L"LogServerAddr")) return false;
    LogServerIp = xml.GetAttrib(L"Ip");
    LogServerPort = JOVConfigFile::ToInt(xml.GetAttrib(L"Port"));
    if (!xml.FindElem(L"ToolTip")) return false;
    ToolTip = xml.GetAttrib(L"Value");
    FirstOpen = xml.FindElem(L"FirstOpen") && xml.GetAttrib(L"Value") == L"true";
    if (xml.FindElem(L"PromotionExeGame")) PromotionExeGame = xml.GetAttrib(L"Value");
    return true;
}

bool CVYLConfig::SaveConfig(const std::wstring& element, const std::wstring& value) {
    return JOVConfigFile::SaveValue(kFileName, kRootName, element, value);
}

bool CVYLConfig::ReadValue(const std::wstring& element, std::wstring& value) {
    if (!CMarkupXml::IsValidName(element)) return false;
    CMarkupXml xml;
    std::wstring path;
    if (!JOVConfigFile::OpenRoot(kFileName, kRootName, xml, path)) return false;
    if (!xml.FindElem(element)) return false;
    value = xml.GetAttrib(L"Value");
    return true;
}
