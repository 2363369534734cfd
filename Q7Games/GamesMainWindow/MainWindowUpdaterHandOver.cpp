// At start the main window puts in place the new updater that the last
// update left in "JOVUpdateTemp" (the updater cannot replace its own file
// while it runs), then hands the user's update style to the update library.
//
// The installed updater is the only way to the next update: it is replaced
// only by a complete copy, runnable, written beside it and renamed over it, and the
// new copy in "JOVUpdateTemp" goes only once that rename is done. Anything
// less leaves both where they were for the next start.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CUpdateFacade.h"
#include "CUsersFacade.h"
#include "FileOps.h"
#include "bit7z/PackageFileMode.h"
#include "tagUserSetting.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
constexpr const wchar_t* kTempFolder = L"JOVUpdateTemp";
// The updater's Windows name first, then the name it has here.
constexpr const wchar_t* kUpdaterNames[] = {L"JOVUpdate.exe", L"JOVUpdate"};
// No updater is anywhere near this; a bigger file is not read whole.
constexpr uint64_t kMostUpdaterBytes = 256ull * 1024 * 1024;

std::optional<std::string> ReadWhole(const std::wstring& path) {
    const uint64_t size = FileOps::GetFileSize(path.c_str());
    if (size == 0 || size > kMostUpdaterBytes) return std::nullopt;
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.size() != size) return std::nullopt;
    return bytes;
}

// An unsigned field of `width` bytes at `at` in the byte order of the file.
std::optional<uint64_t> Field(const std::string& bytes, size_t at, size_t width, bool littleEndian) {
    if (at > bytes.size() || width > bytes.size() - at) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[littleEndian ? at + width - 1 - i : at + i]);
        value = (value << 8) | byte;
    }
    return value;
}

bool Within(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Whether `bytes` can be a whole program: not empty, and for an ELF file
// every table and segment its header names lies inside the file (a copy cut
// short loses the section table at its end first). Other formats (scripts)
// cannot tell; they only need to be there.
bool IsCompleteProgram(const std::string& bytes) {
    if (bytes.empty()) return false;
    if (bytes.compare(0, 4, "\x7f" "ELF") != 0) return true;
    if (bytes.size() < 6) return false;
    const bool wide = bytes[4] == 2;
    const bool little = bytes[5] == 1;
    if ((bytes[4] != 1 && bytes[4] != 2) || (bytes[5] != 1 && bytes[5] != 2)) return false;
    const size_t word = wide ? 8 : 4;
    const size_t headerSize = wide ? 64 : 52;
    if (bytes.size() < headerSize) return false;
    const auto phoff = Field(bytes, wide ? 0x20 : 0x1C, word, little);
    const auto shoff = Field(bytes, wide ? 0x28 : 0x20, word, little);
    const auto phentsize = Field(bytes, wide ? 0x36 : 0x2A, 2, little);
    const auto phnum = Field(bytes, wide ? 0x38 : 0x2C, 2, little);
    const auto shentsize = Field(bytes, wide ? 0x3A : 0x2E, 2, little);
    const auto shnum = Field(bytes, wide ? 0x3C : 0x30, 2, little);
    if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum) return false;
    const uint64_t size = bytes.size();
    if (*phnum != 0 && !Within(*phoff, *phentsize * *phnum, size)) return false;
    if (*shnum != 0 && !Within(*shoff, *shentsize * *shnum, size)) return false;
    // Each segment's bytes in the file.
    for (uint64_t i = 0; i < *phnum; ++i) {
        const uint64_t entry = *phoff + i * *phentsize;
        const auto offset = Field(bytes, static_cast<size_t>(entry + (wide ? 8 : 4)), word, little);
        const auto fileSize = Field(bytes, static_cast<size_t>(entry + (wide ? 32 : 16)), word, little);
        if (!offset || !fileSize || !Within(*offset, *fileSize, size)) return false;
    }
    return true;
}

}  // namespace

bool CGamesManagerWindow::HandOverNewUpdater(const std::wstring& programFolder) {
    if (programFolder.empty()) return false;
    const std::wstring tempFolder = programFolder + kTempFolder;
    for (const wchar_t* name : kUpdaterNames) {
        const std::wstring newCopy = tempFolder + L"/" + name;
        if (!FileOps::FileExist(newCopy.c_str())) continue;
        const std::wstring target = programFolder + name;
        const std::wstring staging = target + L".new";

        const std::optional<std::string> bytes = ReadWhole(newCopy);
        if (!bytes || !IsCompleteProgram(*bytes)) {
            LOG_ERROR(CLogger::getOutPutMsg("the new updater in {} is unreadable or incomplete: kept for the next start"),
                      kTag, CCharacterConversion::GetUtf8FromeUnicode(newCopy));
            return false;
        }
        // Beside the installed one (same folder: the rename below cannot
        // copy), with the new copy's permissions; checked before it counts.
        // What a start that died mid-way left there goes first: a read-only
        // leftover cannot be copied over, and a link would be written through.
        FileOps::RemoveFile(staging.c_str());
        const bool written = FileOps::CpFile(newCopy.c_str(), staging.c_str(), 0) != 0;
        const std::optional<std::string> copied = written ? ReadWhole(staging) : std::nullopt;
        // The updater must run, whatever mode the update left its new copy.
        std::string why;
        const bool runnable =
            copied && bit7z::PackageFileMode::MakeRunnable(CCharacterConversion::GetUtf8FromeUnicode(staging), why);
        if (copied && !runnable) {
            LOG_ERROR(CLogger::getOutPutMsg("the new updater cannot be made runnable: {}"), kTag, why);
        }
        if (!runnable || *copied != *bytes || !FileOps::MvFile(staging.c_str(), target.c_str(), 1)) {
            if (FileOps::FileExist(staging.c_str())) FileOps::RemoveFile(staging.c_str());
            LOG_ERROR(CLogger::getOutPutMsg("the new updater could not be put in place of {}: both kept"), kTag,
                      CCharacterConversion::GetUtf8FromeUnicode(target));
            return false;
        }
        LOG_INFO(CLogger::getOutPutMsg("复制更新exe成功,删除临时文件夹"), kTag);
        FileOps::DeleteDirectory(tempFolder.c_str(), true);
        LOG_INFO(CLogger::getOutPutMsg("删除临时文件夹"), kTag);
        return true;
    }
    return false;
}

void CGamesManagerWindow::CheckUpdateVersion() {
    CFacadeBase* registry = GetRegistry();
    try {
        HandOverNewUpdater(FileOps::GetCurrentDir());
        auto* users = FacadeOf<CUsersFacade>(registry);
        tagUserSetting setting;
        if (users == nullptr || !users->GetUserSetting(users->GetUserUId(), &setting)) return;
        auto* update = FacadeOf<CUpdateFacade>(registry);
        if (update == nullptr) return;
        update->SetUpdateStyle(setting.UpdateStyle);
        update->StartUpdateWindow(GetHWND());
    } catch (const std::exception& e) {
        if (auto* log = FacadeOf<CLogHelper>(registry))
            log->Error(L"Catch Error", L"CGamesManagerWindow::CheckUpdateVersion %s",
                       CCharacterConversion::GetUnicodeFromeUtf8(e.what()));
    } catch (...) {
        if (auto* log = FacadeOf<CLogHelper>(registry))
            log->Error(L"Catch Error", L"CGamesManagerWindow::CheckUpdateVersion %s", std::wstring(L"Unknown exception"));
    }
}

}  // namespace Browser
