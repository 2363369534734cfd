#include "CUnZipUpdate.h"

#include "AtomicReplace.h"
#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"
#include "NoCase.h"
#include "ProgramFiles.h"
#include "SetupConfig.h"
#include "UpdateRecoveryNames.h"
#include "bit7z/bit7z.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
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

// Whether the process `id` runs (a zombie counts as ended).
bool ProcessRuns(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return false;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

// A copy or a save cut off by the end of the process leaves its temporary
// file beside the target (".jovcp-*", ".jovln-*", "<name>.<pid>-<n>.tmp"):
// none of them belongs to either version. A save's file whose process still
// runs is its write under way, and stays.
void RemoveStrayTemps(const std::wstring& folder) {
    static const std::wregex saved(L".*\\.([0-9]{1,9})-[0-9]+\\.tmp");
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> stray;
    do {
        const std::wstring name = data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wsmatch match;
        if (name.rfind(L".jovcp-", 0) == 0 || name.rfind(L".jovln-", 0) == 0 ||
            (std::regex_match(name, match, saved) && !ProcessRuns(static_cast<DWORD>(std::stoul(match[1].str()))))) {
            stray.push_back(folder + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& path : stray) DeleteFileW(path.c_str());
}

// The parts of a "/"-separated relative path, empty ones left out.
std::vector<std::wstring> PartsOf(const std::wstring& rel) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) end = rel.size();
        if (end > start) parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::wstring Joined(const std::vector<std::wstring>& parts) {
    std::wstring joined;
    for (const std::wstring& part : parts) joined += (joined.empty() ? L"" : L"/") + part;
    return joined;
}

// Whether an error code of the system means there is no room for the data.
bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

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
    m_update = m_program + kUpdateWorkFolders[0] + L"/";
    m_backup = m_program + kUpdateWorkFolders[1] + L"/";
    m_updater = m_program + L"JOVUpdateTemp/";
    m_journal = m_program + kUpdateJournalFile;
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
    m_fault = Fault::Local;
    m_failure.clear();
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
        LOG_ERROR(CLogger::getOutPutMsg("UnZipFile failed: {}"), kTag, m_failure);
        RemoveWork();
        Post(WM_UNZIP_FAILED, static_cast<WPARAM>(m_fault));
        return Outcome::UnzipFailed;
    }
    std::vector<Planned> plan;
    Journal journal;
    if (!BackUpDir(plan, journal)) {
        LOG_ERROR(CLogger::getOutPutMsg("BackUpDir failed: {}"), kTag, m_failure);
        // Nothing of the program folder has changed: a journal written last
        // goes before the backup it names.
        if (KindOf(m_journal) != Kind::Missing) DeleteFileW(m_journal.c_str());
        RemoveWork();
        Post(WM_BACKUP_FAILED, static_cast<WPARAM>(m_fault));
        return Outcome::BackupFailed;
    }
    if (!CopyUpdateDirectory(plan, journal)) return Undo(journal, WM_ROLLBACK_FINISH);
    size_t step = journal.addedDirs.size() + plan.size() + 1;
    // The new version has to start before it counts: until the journal goes,
    // any end of this process leaves the old version to the next start.
    Trace("check", step);
    std::string why;
    Fault fault = Fault::Package;
    const bool started = trialStart ? trialStart(why, fault) : TrialStart(why, fault);
    if (!started) {
        Failed(fault, "the new version did not start: " + why);
        LOG_ERROR(CLogger::getOutPutMsg("version {} is rolled back: {}"), kTag, Utf8(m_version), m_failure);
        return Undo(journal, WM_UPDATE_START_FAILED);
    }
    Trace("commit", step);
    if (!DeleteFileW(m_journal.c_str())) {
        Failed(FaultOfLastError(), "the journal " + Utf8(m_journal) + " cannot be removed");
        LOG_ERROR(CLogger::getOutPutMsg("the update cannot be committed: {}"), kTag, m_failure);
        return Undo(journal, WM_ROLLBACK_FINISH);
    }
    // The update is done from here on.
    RemoveWork();
    Post(WM_UPDATE_SUCCESS);
    return Outcome::Updated;
}

CUnZipUpdate::Outcome CUnZipUpdate::Undo(const Journal& journal, UINT doneMessage) {
    Post(WM_ROLLBACK_BEGIN, journal.backedUp.size() + journal.addedFiles.size());
    if (!RollBack(journal)) {
        Post(WM_ROLLBACK_FAILED);
        return Outcome::RollbackFailed;
    }
    Post(doneMessage, static_cast<WPARAM>(m_fault));
    return doneMessage == WM_UPDATE_START_FAILED ? Outcome::StartFailed : Outcome::RolledBack;
}

void CUnZipUpdate::Failed(Fault fault, std::string what) {
    m_fault = fault;
    m_failure = std::move(what);
}

CUnZipUpdate::Fault CUnZipUpdate::FaultOfLastError() const {
    const DWORD error = GetLastError();
    return error == ERROR_DISK_FULL ? Fault::DiskFull : Fault::Local;
}

// The client's check mode: it loads every library of the suite and ends.
// Started as the program of the folder, it proves what a package changed
// there can start.
bool CUnZipUpdate::TrialStart(std::string& why, Fault& fault) {
    const std::wstring client = InProgram(kClientProgramFile);
    std::wstring commandLine = L"\"" + client + L"\" " + kClientCheckSwitch;
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(client.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        m_program.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        why = "it could not be started (error " + std::to_string(error) + ")";
        // Only a machine short of memory or descriptors fails a start that
        // the same files would pass another time.
        fault = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_TOO_MANY_OPEN_FILES ? Fault::Local : Fault::Package;
        return false;
    }
    DWORD exitCode = STILL_ACTIVE;
    const bool ended = WaitForSingleObject(process.hProcess, kTrialStartWaitMs) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended) {
        // A machine too busy to start it in time says nothing of the files.
        why = "its check did not end within " + std::to_string(kTrialStartWaitMs / 1000) + " s";
        fault = Fault::Local;
        return false;
    }
    if (exitCode == static_cast<DWORD>(kClientCheckWhole)) return true;
    constexpr DWORD kLoaderFailed = 127;  // the loader's code for a program whose libraries cannot be loaded
    constexpr DWORD kSignalled = 128;     // 128 + the signal that ended it
    if (exitCode == kLoaderFailed) {
        why = "its libraries could not be loaded (exit code 127)";
    } else if (exitCode > kSignalled && exitCode < kSignalled + 65) {
        why = "it was ended by signal " + std::to_string(exitCode - kSignalled);
        // Killed from outside, it said nothing of the files.
        fault = exitCode - kSignalled == SIGKILL || exitCode - kSignalled == SIGTERM ? Fault::Local : Fault::Package;
        return false;
    } else {
        why = "its check ended with exit code " + std::to_string(exitCode);
    }
    fault = Fault::Package;
    return false;
}

bool CUnZipUpdate::RecoverLeftover() {
    if (KindOf(m_journal) == Kind::Missing) {
        // Without a journal the working folders were never the only copy of
        // anything: what an interrupted unpacking or backup left goes. So
        // does what a save of the configuration cut off by the end of its
        // process left beside it (this program's after its outcome, or the
        // client's ended for the update).
        RemoveWork();
        RemoveStrayTemps(m_program);
        return true;
    }
    Journal journal;
    if (!ReadJournal(m_journal, journal)) {
        LOG_ERROR(CLogger::getOutPutMsg("RecoverLeftover failed: {}:{}"), kTag, "ReadJournal", m_journal);
        return false;
    }
    LOG_WARN(CLogger::getOutPutMsg("{}: an interrupted update is rolled back"), kTag, Utf8(m_program));
    return RollBack(journal);
}

void CUnZipUpdate::RemoveWork() {
    DeleteUpdateFiles(m_update);
    DeleteUpdateFiles(m_backup);
    // The working folder itself goes when nothing else is kept there (the
    // downloaded package usually is).
    std::wstring work = m_work;
    while (!work.empty() && IsSeparator(work.back())) work.pop_back();
    if (KindOf(work) == Kind::Folder) RemoveDirectoryW(work.c_str());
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
    if (KindOf(m_package) != Kind::File) {
        Failed(Fault::Local, "the package " + Utf8(m_package) + " is not there");
        return false;
    }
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
        m_links.clear();
        for (const bit7z::BitArchiveItemInfo& item : reader.items()) {
            const std::wstring path = CCharacterConversion::GetUnicodeFromeUtf8(item.path());
            m_attributes[path] = item.attributes();
            if (item.isSymlink()) m_links[path] = item.symlinkTarget();
        }
        return true;
    } catch (const bit7z::BitException& e) {
        // The kit names the system's error when the machine failed it, none
        // when the package is at fault.
        const std::error_code code = e.code();
        Failed(!code ? Fault::Package : NoRoom(code.value()) ? Fault::DiskFull : Fault::Local, e.what());
        return false;
    }
}

bool CUnZipUpdate::BackUpDir(std::vector<Planned>& plan, Journal& journal) {
    std::vector<Entry> entries;
    if (KindOf(m_update) != Kind::Folder || !ListTree(m_update, L"", entries)) {
        Failed(FaultOfLastError(), "the unpacked update cannot be listed");
        return false;
    }
    std::set<std::wstring> packageLinks;
    for (const auto& [path, text] : m_links) packageLinks.insert(path);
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
        // A layout the folder cannot take (a file where the package needs a
        // folder, a link of the folder on the way) is the package's fault:
        // it would fail the same way every time.
        if (entry.folder) {
            if (!needFolder(target)) {
                Failed(Fault::Package, "a file of the folder is on the way of the folder " + Utf8(target));
                return false;
            }
            continue;
        }
        if (IsUpdaterName(target)) target = L"JOVUpdateTemp/" + target;
        if (!needFolder(ParentOf(target))) {
            Failed(Fault::Package, "a file of the folder is on the way of " + Utf8(target));
            return false;
        }
        plan.push_back({entry.rel, target});
        const auto link = m_links.find(entry.rel);
        if (link != m_links.end()) {
            // A link has no mode of its own; where it leads has to stay ours.
            if (!LinkStaysInside(target, link->second, packageLinks)) {
                Failed(Fault::Package, "the link " + Utf8(target) + " -> " + link->second + " leads out of the folder");
                return false;
            }
        } else if (!GiveMode(entry.rel, target)) {
            return false;
        }
        switch (KindOf(InProgram(target))) {
            case Kind::Missing: journal.addedFiles.push_back(target); break;
            case Kind::Folder:
                Failed(Fault::Package, "the folder " + Utf8(target) + " cannot be replaced by a file");
                return false;
            case Kind::File:
                if (!CopyWhole(InProgram(target), m_backup + target)) {
                    Failed(FaultOfLastError(), "the backup of " + Utf8(target) + " cannot be written");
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
        if (!CopyWhole(InProgram(config), m_backup + config)) {
            Failed(FaultOfLastError(), "the backup of " + Utf8(config) + " cannot be written");
            return false;
        }
        journal.backedUp.push_back(config);
    }
    // From here on the program folder may change: the journal says how to
    // undo it.
    if (!WriteJournal(m_journal, journal)) {
        Failed(FaultOfLastError(), "the journal " + Utf8(m_journal) + " cannot be written");
        return false;
    }
    return true;
}

// Whether the link `linkText`, placed at `target` of the program folder,
// leads to a place inside it. Like the archive kit's rule: no absolute
// target, ".." only at the start (it climbs the link's own folders, which
// are real), never above the folder; and no link on the way - neither one of
// the folder (it may lead anywhere) nor one of the package but as the last
// part (that one is judged by itself).
bool CUnZipUpdate::LinkStaysInside(const std::wstring& target, const std::string& linkText,
                                   const std::set<std::wstring>& packageLinks) const {
    if (linkText.empty() || linkText.front() == '/' || linkText.find('\0') != std::string::npos) return false;
    std::vector<std::wstring> at = PartsOf(ParentOf(target));
    const std::vector<std::wstring> parts = PartsOf(CCharacterConversion::GetUnicodeFromeUtf8(linkText));
    bool named = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::wstring& part = parts[i];
        if (part == L".") continue;
        if (part == L"..") {
            if (named || at.empty()) return false;
            at.pop_back();
            continue;
        }
        named = true;
        at.push_back(part);
        const std::wstring rel = Joined(at);
        const bool last = i + 1 == parts.size();
        if (packageLinks.count(rel)) {
            if (!last) return false;
            continue;
        }
        const DWORD attributes = GetFileAttributesW(InProgram(rel).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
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
        Failed(Fault::Local, "FileMode: " + why);
        return false;
    }
    return true;
}

bool CUnZipUpdate::CopyUpdateDirectory(const std::vector<Planned>& plan, const Journal& journal) {
    size_t step = 0;
    for (const std::wstring& folder : journal.addedDirs) {
        Trace("copy", step++);
        if (!CreateDirectoryW(InProgram(folder).c_str(), nullptr) && KindOf(InProgram(folder)) != Kind::Folder) {
            Failed(FaultOfLastError(), "the folder " + Utf8(folder) + " cannot be made");
            LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}"), kTag, m_failure);
            return false;
        }
    }
    for (const Planned& file : plan) {
        Trace("copy", step++);
        const bool stopped = beforeCopy && !beforeCopy(InProgram(file.target));
        if (stopped || !CopyWhole(m_update + file.source, InProgram(file.target))) {
            Failed(stopped ? Fault::Local : FaultOfLastError(), Utf8(file.target) + " cannot be written");
            LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}"), kTag, m_failure);
            return false;
        }
        Post(WM_UPDATE_STEP);
    }
    Trace("copy", step++);
    if (!setup::SetupConfig::Save(m_program, L"Version", m_version)) {
        Failed(FaultOfLastError(), "the version cannot be saved in " + Utf8(m_program));
        LOG_ERROR(CLogger::getOutPutMsg("CopyUpdateDirectory failed: {}"), kTag, m_failure);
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
    RemoveWork();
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
