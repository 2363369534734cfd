#include "CUnZipUpdate.h"

#include "AtomicReplace.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"
#include "NoCase.h"
#include "ProgramFiles.h"
#include "SetupConfig.h"
#include "bit7z/bit7z.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>

namespace {

constexpr const char* kTag = "CUnZipUpdate";
constexpr const char* kJournalHeader = "JOVUpdate journal 1";

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring WithSlash(std::wstring folder) {
    std::replace(folder.begin(), folder.end(), L'\\', L'/');
    if (folder.empty() || folder.back() != L'/') folder += L'/';
    return folder;
}

std::wstring ParentOf(const std::wstring& rel) {
    const size_t cut = rel.find_last_of(L'/');
    return cut == std::wstring::npos ? std::wstring() : rel.substr(0, cut);
}

// A relative path that stays inside its folder: no empty, "." or ".." part,
// not absolute.
bool Contained(const std::wstring& rel) {
    if (rel.empty() || IsSeparator(rel.front())) return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) end = rel.size();
        const std::wstring part = rel.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..") return false;
        start = end + 1;
    }
    return true;
}

struct Entry {
    std::wstring rel;
    bool folder;  // a real folder (a link counts as a file)
};

// Every entry below `root` (links are not followed), parents before children.
bool ListTree(const std::wstring& root, const std::wstring& rel, std::vector<Entry>& out) {
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = root + rel + (rel.empty() ? L"" : L"/") + L"*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::vector<Entry> here;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        here.push_back({rel.empty() ? name : rel + L"/" + name, folder});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(here.begin(), here.end(), [](const Entry& a, const Entry& b) { return a.rel < b.rel; });
    for (const Entry& entry : here) {
        out.push_back(entry);
        if (entry.folder && !ListTree(root, entry.rel, out)) return false;
    }
    return true;
}

enum class Kind { Missing, File, Folder };

Kind KindOf(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return Kind::Folder;
    return Kind::File;
}

// A copy that lands whole (written beside the target and renamed); a link
// is copied as a link.
bool CopyWhole(const std::wstring& from, const std::wstring& to) {
    if (!FileOps::MakeSureDirExist(to.c_str())) return false;
    return CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_COPY_SYMLINK) != FALSE;
}

std::string Utf8(const std::wstring& text) { return CCharacterConversion::GetUtf8FromeUnicode(text); }

// Whether both are regular files with the same bytes.
bool SameFile(const std::wstring& a, const std::wstring& b) {
    const DWORD attributesA = GetFileAttributesW(a.c_str());
    const DWORD attributesB = GetFileAttributesW(b.c_str());
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    if (attributesA == INVALID_FILE_ATTRIBUTES || attributesB == INVALID_FILE_ATTRIBUTES ||
        (attributesA & kNotPlain) || (attributesB & kNotPlain)) {
        return false;
    }
    HANDLE fileA = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE fileB = CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    bool same = fileA != INVALID_HANDLE_VALUE && fileB != INVALID_HANDLE_VALUE;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    while (same) {
        DWORD gotA = 0, gotB = 0;
        if (!ReadFile(fileA, bufferA.data(), static_cast<DWORD>(bufferA.size()), &gotA, nullptr) ||
            !ReadFile(fileB, bufferB.data(), static_cast<DWORD>(bufferB.size()), &gotB, nullptr)) {
            same = false;
            break;
        }
        if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) same = false;
        if (gotA == 0) break;
    }
    if (fileA != INVALID_HANDLE_VALUE) CloseHandle(fileA);
    if (fileB != INVALID_HANDLE_VALUE) CloseHandle(fileB);
    return same;
}

// A copy or a save cut off by the end of the process leaves its temporary
// file beside the target (".jovcp-*", ".jovln-*", "<name>.<pid>-<n>.tmp"):
// none of them belongs to either version.
void RemoveStrayTemps(const std::wstring& folder) {
    static const std::wregex saved(L".*\\.[0-9]+-[0-9]+\\.tmp");
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> stray;
    do {
        const std::wstring name = data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (name.rfind(L".jovcp-", 0) == 0 || name.rfind(L".jovln-", 0) == 0 || std::regex_match(name, saved)) {
            stray.push_back(folder + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& path : stray) DeleteFileW(path.c_str());
}

// A program of the suite, by its file name ("X.exe" the Windows way).
bool IsSuiteProgram(const std::wstring& rel) {
    const size_t slash = rel.find_last_of(L'/');
    std::wstring name = jov::text::ToLowerAscii(slash == std::wstring::npos ? rel : rel.substr(slash + 1));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0) name.resize(name.size() - 4);
    for (const wchar_t* program : kSuiteProgramFiles) {
        if (name == jov::text::ToLowerAscii(program)) return true;
    }
    return false;
}

}  // namespace

CUnZipUpdate::CUnZipUpdate(HWND window, std::wstring package, std::wstring programFolder, std::wstring updateVersion)
    : m_window(window), m_package(std::move(package)), m_program(WithSlash(std::move(programFolder))),
      m_version(std::move(updateVersion)) {
    m_work = m_program + L"tmp/";
    m_update = m_work + L"VYLUpdate/";
    m_backup = m_work + L"Back/";
    m_updater = m_program + L"JOVUpdateTemp/";
    m_journal = m_work + L"JOVUpdate.journal";
    wchar_t flag[8] = {};
    m_trace = GetEnvironmentVariableW(L"JOV_UPDATE_TRACE", flag, 8) > 0;
}

bool CUnZipUpdate::IsUpdaterName(const std::wstring& name) {
    const std::wstring lower = jov::text::ToLowerAscii(name);
    return lower == L"jovupdate" || lower == L"jovupdate.exe";
}

void CUnZipUpdate::Post(UINT message, WPARAM wParam) {
    if (m_window) PostMessageW(m_window, message, wParam, 0);
}

// For the tests that end the updater at chosen moments: one line per step
// of the program folder's change, on standard error.
// JOV_UPDATE_HOLD_AT ("copy 4", say) stops the updater for good right after
// that step, so a test can end it exactly there.
void CUnZipUpdate::Trace(const char* phase, size_t index) {
    if (!m_trace) return;
    const std::string step = std::string(phase) + " " + std::to_string(index);
    std::fprintf(stderr, "%s\n", step.c_str());
    std::fflush(stderr);
    wchar_t hold[32] = {};
    if (GetEnvironmentVariableW(L"JOV_UPDATE_HOLD_AT", hold, 32) > 0 &&
        CCharacterConversion::GetUtf8FromeUnicode(hold) == step) {
        for (;;) Sleep(INFINITE);
    }
}

bool CUnZipUpdate::WriteJournal(const std::wstring& path, const Journal& journal) {
    std::string text = std::string(kJournalHeader) + "\n";
    for (const auto& rel : journal.backedUp) text += "B\t" + Utf8(rel) + "\n";
    for (const auto& rel : journal.addedFiles) text += "A\t" + Utf8(rel) + "\n";
    for (const auto& rel : journal.addedDirs) text += "D\t" + Utf8(rel) + "\n";
    text += "end\n";
    return jovfiles::ReplaceFileContent(path, text, true);
}

bool CUnZipUpdate::ReadJournal(const std::wstring& path, Journal& journal) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string text;
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
        if (text.size() > (64u << 20)) break;
    }
    CloseHandle(file);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kJournalHeader) return false;
    Journal read;
    bool ended = false;
    while (std::getline(lines, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        if (line.size() < 3 || line[1] != '\t') return false;
        const std::wstring rel = CCharacterConversion::GetUnicodeFromeUtf8(line.substr(2));
        // A journal never sends a restore or a deletion out of the folder.
        if (!Contained(rel)) return false;
        switch (line[0]) {
            case 'B': read.backedUp.push_back(rel); break;
            case 'A': read.addedFiles.push_back(rel); break;
            case 'D': read.addedDirs.push_back(rel); break;
            default: return false;
        }
    }
    if (!ended) return false;
    journal = std::move(read);
    return true;
}

CUnZipUpdate::Outcome CUnZipUpdate::StartUpdate() {
    const Outcome outcome = Apply();
    Trace("outcome", static_cast<size_t>(outcome));
    return outcome;
}

CUnZipUpdate::Outcome CUnZipUpdate::Apply() {
    if (!RecoverLeftover()) {
        LOG_ERROR(CLogger::getOutPutMsg("StartUpdate failed: {}"), kTag, "RecoverLeftover");
        Post(WM_ROLLBACK_FAILED);
        return Outcome::RollbackFailed;
    }
    if (!PrepareUpdateDir()) {
        LOG_ERROR(CLogger::getOutPutMsg("StartUpdate failed: {}"), kTag, "PrepareUpdateDir");
        Post(WM_PREPARE_FAILED);
        return Outcome::PrepareFailed;
    }
    if (!UnZipFile()) {
        LOG_ERROR(CLogger::getOutPutMsg("UnZipFile failed: {}"), kTag, "StartUpdate");
        Post(WM_UNZIP_FAILED);
        return Outcome::UnzipFailed;
    }
    std::vector<Planned> plan;
    Journal journal;
    if (!BackUpDir(plan, journal)) {
        LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}"), kTag, "StartUpdate");
        Post(WM_BACKUP_FAILED);
        return Outcome::BackupFailed;
    }
    if (CopyUpdateDirectory(plan, journal)) {
        // The update is done from here on.
        DeleteUpdateFiles(m_backup);
        DeleteUpdateFiles(m_update);
        Post(WM_UPDATE_SUCCESS);
        return Outcome::Updated;
    }
    Post(WM_ROLLBACK_BEGIN, journal.backedUp.size() + journal.addedFiles.size());
    if (!RollBack(journal)) {
        Post(WM_ROLLBACK_FAILED);
        return Outcome::RollbackFailed;
    }
    Post(WM_ROLLBACK_FINISH);
    return Outcome::RolledBack;
}

bool CUnZipUpdate::RecoverLeftover() {
    if (KindOf(m_journal) == Kind::Missing) return true;
    Journal journal;
    if (!ReadJournal(m_journal, journal)) {
        LOG_ERROR(CLogger::getOutPutMsg("RecoverLeftover failed: {}:{}"), kTag, "ReadJournal", m_journal);
        return false;
    }
    LOG_WARN(CLogger::getOutPutMsg("{}: an interrupted update is rolled back"), kTag);
    return RollBack(journal);
}

bool CUnZipUpdate::PrepareUpdateDir() {
    // Without a journal, what is left in the working folders was never
    // the only copy of anything: the program folder is whole.
    for (const std::wstring& folder : {m_update, m_backup}) {
        if (KindOf(folder) != Kind::Missing) DeleteUpdateFiles(folder);
        if (!FileOps::MakeSureDirExist(folder.c_str()) || KindOf(folder) != Kind::Folder) {
            LOG_ERROR(CLogger::getOutPutMsg("PrepareUpdateDir failed: {}"), kTag, folder);
            return false;
        }
    }
    return true;
}

bool CUnZipUpdate::UnZipFile() {
    if (KindOf(m_package) != Kind::File) return false;
    try {
        bit7z::Bit7zLibrary library;
        // The kit refuses the whole package when an entry would land outside
        // the folder.
        bit7z::BitArchiveReader reader(library, Utf8(m_package), bit7z::BitFormat::Zip);
        const uint32_t count = reader.itemsCount();
        Post(WM_UPDATE_RANGE, static_cast<WPARAM>(count) * 5);
        reader.setOverwriteMode(bit7z::OverwriteMode::Overwrite);
        reader.setFileCallback([this](const std::string&) { Post(WM_UPDATE_STEP); });
        reader.extractTo(Utf8(m_update));
        m_attributes.clear();
        for (const bit7z::BitArchiveItemInfo& item : reader.items()) {
            m_attributes[CCharacterConversion::GetUnicodeFromeUtf8(item.path())] = item.attributes();
        }
        return true;
    } catch (const bit7z::BitException& e) {
        LOG_ERROR(CLogger::getOutPutMsg("UnzipItem failed: {}"), kTag, e.what());
        return false;
    }
}

bool CUnZipUpdate::BackUpDir(std::vector<Planned>& plan, Journal& journal) {
    std::vector<Entry> entries;
    if (KindOf(m_update) != Kind::Folder || !ListTree(m_update, L"", entries)) return false;
    std::set<std::wstring> plannedDirs;
    auto needFolder = [&](const std::wstring& rel) {
        // Every missing folder of `rel`, outermost first; false when a part of
        // it is a file in the program folder.
        std::vector<std::wstring> missing;
        for (std::wstring folder = rel; !folder.empty(); folder = ParentOf(folder)) {
            const Kind kind = KindOf(InProgram(folder));
            if (kind == Kind::Folder) break;
            if (kind == Kind::File) return false;
            missing.push_back(folder);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (plannedDirs.insert(*it).second) journal.addedDirs.push_back(*it);
        }
        return true;
    };
    for (const Entry& entry : entries) {
        Post(WM_UPDATE_STEP);
        std::wstring target = entry.rel;
        // Files of the package that would land in the working folders are
        // left out: the update never writes over its own state.
        const std::wstring lower = jov::text::ToLowerAscii(target);
        if (lower == L"tmp" || lower.rfind(L"tmp/", 0) == 0) continue;
        if (entry.folder) {
            if (!needFolder(target)) {
                LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}:{}"), kTag, "CreateDirectory", target);
                return false;
            }
            continue;
        }
        if (IsUpdaterName(target)) target = L"JOVUpdateTemp/" + target;
        if (!needFolder(ParentOf(target))) {
            LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}:{}"), kTag, "CreateDirectory", target);
            return false;
        }
        plan.push_back({entry.rel, target});
        if (!GiveMode(entry.rel, target)) return false;
        switch (KindOf(InProgram(target))) {
            case Kind::Missing: journal.addedFiles.push_back(target); break;
            case Kind::Folder:
                LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}:{}"), kTag, "Folder", target);
                return false;
            case Kind::File:
                if (!CopyWhole(InProgram(target), m_backup + target)) {
                    LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}:{}"), kTag, "CopyFile", target);
                    return false;
                }
                journal.backedUp.push_back(target);
                break;
        }
    }
    // "Version" is saved as part of the update, so the configuration goes
    // back with the rest.
    const std::wstring config = setup::SetupConfig::kFileName;
    if (std::find(journal.backedUp.begin(), journal.backedUp.end(), config) == journal.backedUp.end() &&
        KindOf(InProgram(config)) == Kind::File) {
        if (!CopyWhole(InProgram(config), m_backup + config)) return false;
        journal.backedUp.push_back(config);
    }
    // From here on the program folder may change: the journal says how to
    // undo it.
    if (!WriteJournal(m_journal, journal)) {
        LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}:{}"), kTag, "Journal", m_journal);
        return false;
    }
    return true;
}

// The new file gets its mode in the update folder, so the copy that lands
// in the program folder has it from the start (the package's rule,
// PackageFileMode.h). A file of the suite that runs now (the installer made
// it so) or a program of the suite runs after the update too.
bool CUnZipUpdate::GiveMode(const std::wstring& source, const std::wstring& target) {
    const auto installed = bit7z::PackageFileMode::FileMode(Utf8(InProgram(target)));
    const bool mustRun = (installed && bit7z::PackageFileMode::IsRunnable(*installed)) || IsSuiteProgram(target);
    const auto known = m_attributes.find(source);
    const uint32_t attributes = known == m_attributes.end() ? 0 : known->second;
    std::string why;
    if (!bit7z::PackageFileMode::Apply(Utf8(m_update + source), attributes, installed, mustRun, why)) {
        LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}:{}"), kTag, "FileMode", why);
        return false;
    }
    return true;
}

bool CUnZipUpdate::CopyUpdateDirectory(const std::vector<Planned>& plan, const Journal& journal) {
    size_t step = 0;
    for (const std::wstring& folder : journal.addedDirs) {
        Trace("copy", step++);
        if (!CreateDirectoryW(InProgram(folder).c_str(), nullptr) && KindOf(InProgram(folder)) != Kind::Folder) {
            LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}:{}"), kTag, "CreateDirectory", folder);
            return false;
        }
    }
    for (const Planned& file : plan) {
        Trace("copy", step++);
        if ((beforeCopy && !beforeCopy(InProgram(file.target))) ||
            !CopyWhole(m_update + file.source, InProgram(file.target))) {
            LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}:{}"), kTag, "CopyFile", file.target);
            return false;
        }
        Post(WM_UPDATE_STEP);
    }
    Trace("copy", step++);
    if (!setup::SetupConfig::Save(m_program, L"Version", m_version)) {
        LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}:{}"), kTag, "SaveConfig", m_program);
        return false;
    }
    Trace("commit", step);
    if (!DeleteFileW(m_journal.c_str())) {
        LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}:{}"), kTag, "DeleteFile", m_journal);
        return false;
    }
    return true;
}

bool CUnZipUpdate::RollBack(const Journal& journal) {
    bool whole = true;
    size_t step = 0;
    for (const std::wstring& rel : journal.backedUp) {
        Trace("restore", step++);
        // A file the update had not reached yet needs nothing (and may be
        // the very file that could not be written).
        if (!SameFile(m_backup + rel, InProgram(rel)) && !CopyWhole(m_backup + rel, InProgram(rel))) {
            LOG_ERROR(CLogger::getOutPutMsg("RollBack failed: {}:{}"), kTag, "CopyFile", rel);
            whole = false;
        }
        Post(WM_ROLLBACK_STEP);
    }
    for (const std::wstring& rel : journal.addedFiles) {
        Trace("restore", step++);
        const std::wstring path = InProgram(rel);
        if (KindOf(path) != Kind::Missing && !DeleteFileW(path.c_str())) {
            LOG_ERROR(CLogger::getOutPutMsg("RollBack failed: {}:{}"), kTag, "DeleteFile", rel);
            whole = false;
        }
        Post(WM_ROLLBACK_STEP);
    }
    std::set<std::wstring> touched;
    for (const auto* list : {&journal.backedUp, &journal.addedFiles}) {
        for (const std::wstring& rel : *list) touched.insert(ParentOf(rel));
    }
    for (const std::wstring& folder : touched) RemoveStrayTemps(folder.empty() ? m_program : InProgram(folder) + L"/");
    // Folders the update made go when they are empty again.
    for (auto it = journal.addedDirs.rbegin(); it != journal.addedDirs.rend(); ++it) {
        RemoveDirectoryW(InProgram(*it).c_str());
    }
    if (!whole) return false;
    Trace("restored", step);
    // The old version is whole again: only now may the backup go.
    if (!DeleteFileW(m_journal.c_str()) && KindOf(m_journal) != Kind::Missing) return false;
    DeleteUpdateFiles(m_backup);
    DeleteUpdateFiles(m_update);
    return true;
}

void CUnZipUpdate::DeleteUpdateFiles(const std::wstring& folder) {
    if (KindOf(folder) == Kind::Missing) return;
    std::wstring path = folder;
    while (!path.empty() && IsSeparator(path.back())) path.pop_back();
    // Links inside are removed as links, never followed.
    if (!FileOps::DeleteDirectory(path.c_str(), true)) {
        LOG_ERROR(CLogger::getOutPutMsg("DeleteUpdateFiles failed: {}:{}"), kTag, "DeleteFile", folder);
    }
}
