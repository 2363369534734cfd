/*
 * Runs one installation on a worker thread: Start stores the inputs and launches Run, which writes
 * the archive to a private folder, has CVYLZip unpack it, cleans up and posts the outcome. The
 * plain members are set while no worker exists, and the two atomic flags carry the signals between
 * threads. A payload passed by the caller is not copied, so its memory must last until the worker
 * ends.
 */
#include "InstallTask.h"

#include "FileOps.h"

#include <algorithm>

namespace {

// Writes are checked piece by piece: a full disk shows as a short write.
constexpr DWORD kWriteChunk = 1 << 20;

// "/opt/App" gives "/opt", "/App" gives "/" and "App" gives ".". A trailing separator would make
// the folder its own parent, which is why Start strips them.
std::wstring ParentOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    return cut == std::wstring::npos ? std::wstring(L".") : cut == 0 ? std::wstring(L"/") : path.substr(0, cut);
}

// A new folder of our own beside `near` (never one that was already there,
// which another user could have planted), readable by its owner only.
std::wstring MakePrivateTempFolder(const std::wstring& near) {
    const std::wstring parent = ParentOf(near);
    if (!FileOps::MakeSureDirExist((parent + L"/").c_str())) return {};
    // Appended without a separator to make a sibling: "/opt/App" becomes
    // "/opt/AppInstall.tmp-123-0" for process 123.
    const std::wstring base = near + L"Install.tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring folder = base + std::to_wstring(counter++);
        // Creating fails on an existing name, so success proves the folder is new. Only a name
        // collision is worth another number; other errors would repeat.
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            if (FileOps::MakePrivate(folder.c_str())) return folder;
            RemoveDirectoryW(folder.c_str());
            return {};
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

}  // namespace

bool InstallTask::Start(HWND window, const std::wstring& installFolder, const void* payload, size_t size) {
    if (thread_.joinable()) {
        if (!finished_) return false;
        thread_.join();
    }
    window_ = window;
    installFolder_ = installFolder;
    // Stops at one character so that the root "/" survives.
    while (installFolder_.size() > 1 && (installFolder_.back() == L'/' || installFolder_.back() == L'\\')) {
        installFolder_.pop_back();
    }
    payload_ = static_cast<const uint8_t*>(payload);
    payloadSize_ = payload ? size : 0;
    // Both flags are reset before the thread starts; a cancel left from an earlier Stop would end
    // the new run at once.
    cancel_ = false;
    finished_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void InstallTask::Stop() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

bool InstallTask::WritePayload(const std::wstring& path) const {
    const uint8_t* data = payload_;
    size_t size = payloadSize_;
    if (data == nullptr) {
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(kPayloadResourceId), L"ZIP");
        HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
        data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
        size = resource ? SizeofResource(nullptr, resource) : 0;
        if (data == nullptr) return false;
    }
    // A new file, shared with nobody while it is written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        // A payload of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(kWriteChunk, size - done));
        DWORD written = 0;
        ok = WriteFile(file, data + done, piece, &written, nullptr) && written == piece;
        done += written;
    }
    // The call stands before `&& ok` so that flushing and closing happen even after a failed
    // write.
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    return ok;
}

void InstallTask::Run() {
    const std::wstring folder = MakePrivateTempFolder(installFolder_);
    int result = 0;
    if (!folder.empty()) {
        const std::wstring archive = folder + L"/Install.zip";
        if (WritePayload(archive) && !cancel_) {
            result = CVYLZip::UnZipFile(window_, archive.c_str(), installFolder_.c_str(), &cancel_);
        }
        // The archive goes first because RemoveDirectoryW needs an empty folder. This also runs
        // after a failed write or a cancel.
        DeleteFileW(archive.c_str());
        RemoveDirectoryW(folder.c_str());
    }
    // Done before the end is told, so that whoever gets it can start again.
    finished_ = true;
    // A cancelled run reports WM_INSTALL_FAILED, the same as an error.
    if (window_) PostMessageW(window_, result == 1 ? WM_INSTALL_SUCCESS : WM_INSTALL_FAILED, 0, 0);
}
