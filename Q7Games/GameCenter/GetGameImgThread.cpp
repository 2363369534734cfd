/*
 * Walks the detail list on the worker's thread and turns each picture address into a local path.
 * PicturePath derives the file name from the address, LocalPicture chooses between the file on
 * disk, a download and an older copy, and DownloadGameImg does the transfer. The finished set of
 * paths goes into the shared store before the window is told, so a receiver of the message finds
 * the entries there. The HTTP client and its response pointer are reused from picture to picture,
 * so the downloads must stay one after another.
 */
#include "GameCenter/GetGameImgThread.h"

#include "CCharacterConversion.h"
#include "CLogger.h"
#include "FileOps.h"
#include "GameCenter/GameCentreMessages.h"
#include "GameCenter/GameCentreStore.h"
#include "MD5.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr DWORD kPieceBytes = 1023;
// How much of a picture address a log line shows.
constexpr size_t kLoggedUrlBytes = 512;

fs::path ToPath(const std::wstring& path) { return fs::path(CCharacterConversion::GetUtf8FromeUnicode(path)); }

// "<name>_" followed by 32 lower-case hexadecimal digits and ".png".
bool IsPictureFileOf(const std::string& fileName, const std::string& name) {
    // The underscore separates names that begin alike: "icon_s_" does not match
    // "icon_shortcut_...". For "icon_s" the whole name must have 7 + 32 + 4 = 43 characters.
    const std::string prefix = name + "_";
    if (fileName.size() != prefix.size() + 32 + 4 || fileName.compare(0, prefix.size(), prefix) != 0) return false;
    if (fileName.compare(fileName.size() - 4, 4, ".png") != 0) return false;
    return std::all_of(fileName.begin() + prefix.size(), fileName.end() - 4,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A reply that is a page or a message rather than a picture.
bool IsTextReply(const wchar_t* contentType) {
    // A reply without a content type is accepted as a picture.
    if (contentType == nullptr) return false;
    std::wstring type(contentType);
    std::transform(type.begin(), type.end(), type.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    // "Text/HTML; charset=utf-8" is caught by its lower-cased start. The search for "xml" also
    // turns away "image/svg+xml".
    return type.rfind(L"text/", 0) == 0 || type.find(L"json") != std::wstring::npos ||
           type.find(L"xml") != std::wstring::npos;
}

}  // namespace

// The base class gets an empty address because each picture brings its own.
GetGameImgThread::GetGameImgThread(CFacadeBase* registry, std::vector<GameDetailParams> details,
                                   std::shared_ptr<GameCentreStore> store, bool notifyOne, HWND notifyWindow)
    : CGameCenterRequest(registry, notifyWindow, std::wstring()),
      m_folder(ImagesFolder()),
      m_details(std::move(details)),
      m_store(std::move(store)),
      m_notifyOne(notifyOne) {
    m_dwTimeOut = kTimeoutMs;
    if (!m_folder.empty()) FileOps::MakeSureDirExist(m_folder.c_str());
}

GetGameImgThread::~GetGameImgThread() = default;

std::wstring GetGameImgThread::ImagesFolder() {
    const std::wstring program = FileOps::GetCurrentDir();
    return program.empty() ? std::wstring() : program + L"Games/";
}

std::wstring GetGameImgThread::PicturePath(const std::wstring& folder, const std::string& gameId,
                                           const std::string& name, const std::string& url) {
    if (folder.empty() || !IsPlainDigits(gameId) || name.empty() || url.empty()) return {};
    // The hash ties the file to its address: a changed address gives a new file name, so the mere
    // existence of a file shows that it belongs to the current address.
    const std::string file = name + "_" + MD5(url).toString() + ".png";
    return folder + CCharacterConversion::GetUnicodeFromeUtf8(gameId) + L"/" +
           CCharacterConversion::GetUnicodeFromeUtf8(file);
}

void GetGameImgThread::Request() {
    for (const GameDetailParams& record : m_details) {
        if (record.gameId.empty()) continue;
        if (!IsPlainDigits(record.gameId)) {
            LOG_WARN(CLogger::getOutPutMsg("game pictures: not a game id, skipped: {}"), "GetGameImgThread",
                     CLogger::prefixForLog(record.gameId, 64));
            continue;
        }
        GameImageInfo images;
        images.gameId = record.gameId;
        // The order in which they are fetched.
        images.icon_s = LocalPicture(record.gameId, record.icon_s, "icon_s");
        images.icon_b = LocalPicture(record.gameId, record.icon_b, "icon_b");
        images.back_pic = LocalPicture(record.gameId, record.back_pic, "back_pic");
        images.long_back_pic = LocalPicture(record.gameId, record.long_back_pic, "long_back_pic");
        images.icon_shortcut = LocalPicture(record.gameId, record.icon_shortcut, "icon_shortcut");
        // Cut off part-way: the entry would name pictures that were not
        // looked at, so it is left for the next run.
        if (IsStopRequested()) return;
        // The result is ignored: for a game already in the map the earlier paths stay, even if a
        // picture was replaced in this run.
        if (m_store) m_store->AddGameImages(images);
    }

    // The message is sent even when some pictures could not be fetched; their paths are then empty
    // or name an older copy.
    if (m_notifyOne) {
        if (m_details.size() == 1 && IsPlainDigits(m_details.front().gameId))
            PostToOwner(GameCentreMessages::kGameImagesReady, 0,
                        static_cast<LPARAM>(std::stoll(m_details.front().gameId)));
    } else {
        PostToOwner(GameCentreMessages::kGameImagesReady, 0, 0);
    }
}

std::wstring GetGameImgThread::LocalPicture(const std::string& gameId, const std::string& url,
                                            const std::string& name) {
    const std::wstring path = PicturePath(m_folder, gameId, name, url);
    if (path.empty()) return {};
    // This is the usual case once a picture was fetched, and it needs no network access.
    if (FileOps::FileExist(path.c_str())) return path;

    // The picture as an earlier address gave it.
    std::wstring previous;
    std::error_code error;
    const fs::path gameFolder = ToPath(m_folder + CCharacterConversion::GetUnicodeFromeUtf8(gameId));
    // A game folder that does not exist yet sets `error` instead of throwing, so the loop is
    // skipped and `previous` stays empty.
    for (fs::directory_iterator it(gameFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string fileName = it->path().filename().string();
        if (IsPictureFileOf(fileName, name) && it->is_regular_file(error)) {
            previous = CCharacterConversion::GetUnicodeFromeUtf8(it->path().string());
            break;
        }
    }

    // The old file is deleted only once the new one is in place, so a failed download does not
    // cost the game the picture it had.
    if (!IsStopRequested() && DownloadGameImg(url, path) && FileOps::FileExist(path.c_str())) {
        if (!previous.empty()) FileOps::RemoveFile(previous.c_str());
        return path;
    }
    // The older picture serves as a fallback; this is empty when there was none.
    return previous;
}

bool GetGameImgThread::DownloadGameImg(const std::string& url, const std::wstring& path) {
    if (url.empty() || path.empty()) return false;
    const std::string pathText = CCharacterConversion::GetUtf8FromeUnicode(path);
    // The address is the server's: only its start is logged.
    const std::string shownUrl = CLogger::prefixForLog(url, kLoggedUrlBytes);
    if (!FileOps::MakeSureDirExist(path.c_str())) {
        LOG_WARN(CLogger::getOutPutMsg("Downloading game img, imgUrl={}, savePath={}"), "GetGameImgThread",
                 shownUrl, pathText);
        return false;
    }
    LOG_DEBUG(CLogger::getOutPutMsg("Downloading game img, imgUrl={}, savePath={}"), "GetGameImgThread", shownUrl,
              pathText);

    // Beside the picture, under a name no picture lookup takes for one and
    // no other fetch of the same picture (another worker, another client on
    // the same folder) writes at the same time.
    static std::atomic<unsigned> s_fetches{0};
    const fs::path target = ToPath(path);
    // The third fetch of process 4120 would write "~icon_s_<md5>.png.4120.3.part". Keeping it in
    // the same folder makes the final move a plain rename.
    const fs::path temporary =
        target.parent_path() / ("~" + target.filename().string() + "." + std::to_string(::GetCurrentProcessId()) +
                                "." + std::to_string(++s_fetches) + ".part");
    const std::wstring temporaryW = CCharacterConversion::GetUnicodeFromeUtf8(temporary.string());
    bool complete = false;
    try {
        // Headers and parameters left from the previous picture must not go out with this one.
        m_HttpClient.ClearHeader();
        m_HttpClient.ClearParam();
        delete m_pHttpResponse;
        // Cleared before the request because RequestGet may throw; the delete after the catch
        // block would otherwise free the old response a second time.
        m_pHttpResponse = nullptr;
        m_pHttpResponse = m_HttpClient.RequestGet(CCharacterConversion::GetUnicodeFromeUtf8(url).c_str(),
                                                  HTTPCLIENT_DEF_REQUEST_FLAGS_NOCACHE);
        if (m_pHttpResponse->GetStatus() != 200 || IsTextReply(m_pHttpResponse->GetHeader(L"Content-Type"))) {
            LOG_WARN(CLogger::getOutPutMsg("Download game img failed, imgUrl={}, savePath={}"), "GetGameImgThread",
                     shownUrl, pathText);
        } else {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (out) {
                BYTE piece[kPieceBytes];
                size_t total = 0;
                bool tooLarge = false;
                for (DWORD got; (got = m_pHttpResponse->ReadContent(piece, kPieceBytes)) > 0;) {
                    total += got;
                    // Tested before the write, so the file does not grow past the limit. A picture
                    // of exactly 8388608 bytes still passes.
                    if (total > kMaxPictureBytes) {
                        tooLarge = true;
                        break;
                    }
                    out.write(reinterpret_cast<const char*>(piece), got);
                }
                // Closing flushes the last bytes, so a full disk shows in out.good() below;
                // Windows may also refuse to rename a file that is still open.
                out.close();
                // An empty reply does not count as a picture, even with status 200.
                complete = !tooLarge && total > 0 && out.good();
                if (tooLarge)
                    LOG_WARN(CLogger::getOutPutMsg("Download game img failed (over {} bytes), imgUrl={}"),
                             "GetGameImgThread", kMaxPictureBytes, shownUrl);
            }
        }
    } catch (const std::exception& e) {
        // An exception, such as one from a broken transfer, ends only this picture; the caller
        // goes on with its fallback.
        LOG_WARN(CLogger::getOutPutMsg("GetGameImgThread Error: {}"), "GetGameImgThread",
                 CLogger::prefixForLog(e.what(), 256));
        complete = false;
    }
    delete m_pHttpResponse;
    m_pHttpResponse = nullptr;

    // An incomplete file is not moved. Both that case and a failed move fall through to the
    // removal below, so no temporary file is meant to stay behind.
    if (complete && FileOps::MvFile(temporaryW.c_str(), path.c_str(), 1)) return true;
    FileOps::RemoveFile(temporaryW.c_str());
    return false;
}
