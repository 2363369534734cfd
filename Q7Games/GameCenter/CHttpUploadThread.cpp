/*
 * Sends a picture file, Base64-encoded, in a POST and reports the outcome to the owner window.
 * Request reads the file, encodes it, posts it and stores the reply in the login facade's slot.
 * The worker and TimeoutExit can both want to report, so each goes through the atomic m_reported
 * first: whichever sets it posts its message, and the other stays silent. This gives the owner at
 * most one of kUploadedMessage and kFailedMessage for each upload.
 */
#include "GameCenter/CHttpUploadThread.h"

#include "CCharacterConversion.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "CZBase64.h"
#include "FileAPI.h"

#include <memory>

namespace {

// Closes a file handle on every way out.
struct FileHandle {
    // INVALID_HANDLE_VALUE means nothing to close, so the guard can be set up before the file is
    // opened.
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// Opens `path` for reading when it is a plain file of at most the limit;
// its size in `size`.
CHttpUploadThread::Picture OpenPicture(const std::wstring& path, FileHandle& file, uint64_t& size) {
    using Picture = CHttpUploadThread::Picture;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // Any failure to get the attributes counts as Missing, whatever its cause.
    if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES) return Picture::Missing;
    // Only a plain file is a picture: a folder cannot be read as one, and a
    // pipe or device could block the reader or never end.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return Picture::Unreadable;
    file.handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) return Picture::Unreadable;
    LARGE_INTEGER length{};
    // The size is asked of the open handle, not of the path, so it belongs to the file that is
    // then read.
    if (!::GetFileSizeEx(file.handle, &length) || length.QuadPart < 0) return Picture::Unreadable;
    size = static_cast<uint64_t>(length.QuadPart);
    // A file of exactly the limit is still accepted.
    if (size > CHttpUploadThread::kMaxPictureBytes) return Picture::TooLarge;
    return Picture::Read;
}

}  // namespace

// Opens and closes the file without reading it, for a quick answer before an upload. The file may
// change afterwards, which is why ReadPicture makes the same checks again.
CHttpUploadThread::Picture CHttpUploadThread::CheckPicture(const std::wstring& path) {
    FileHandle file{INVALID_HANDLE_VALUE};
    uint64_t size = 0;
    return OpenPicture(path, file, size);
}

// `bytes` is filled only when the result is Read; on any other result it is empty.
CHttpUploadThread::Picture CHttpUploadThread::ReadPicture(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    FileHandle file{INVALID_HANDLE_VALUE};
    uint64_t size = 0;
    const Picture opened = OpenPicture(path, file, size);
    if (opened != Picture::Read) return opened;
    // One byte more than its size shows a file that grew since the size was taken.
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    size_t total = 0;
    // ReadFile may deliver less than was asked for, so it is repeated until the buffer is full or
    // the file ends. With a 10-byte file the buffer holds 11: normally 10 bytes arrive and the
    // next read gives 0, while a total of 11 means that the file has grown.
    while (total < buffer.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.handle, buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &got, nullptr))
            return Picture::Unreadable;
        if (got == 0) break;
        total += got;
    }
    // A file that grew while it was read is not taken half-read.
    if (total > static_cast<size_t>(size))
        return total > kMaxPictureBytes ? Picture::TooLarge : Picture::Unreadable;
    // Drops the spare byte at the end of the buffer.
    buffer.resize(total);
    bytes = std::move(buffer);
    return Picture::Read;
}

// Both kinds of slash end the folder part, and the last dot splits the rest: "a/my.cat.png" gives
// "my.cat" and ".png". The two parts are cut separately, so a long name does not cost the file its
// extension. The dot counts towards the extension's limit.
std::wstring CHttpUploadThread::UploadName(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"/\\");
    const std::wstring last = cut == std::wstring::npos ? path : path.substr(cut + 1);
    const size_t dot = last.find_last_of(L'.');
    std::wstring name = dot == std::wstring::npos ? last : last.substr(0, dot);
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : last.substr(dot);
    if (name.size() > kMaxNamePart) name.resize(kMaxNamePart);
    if (extension.size() > kMaxNamePart) extension.resize(kMaxNamePart);
    return name + extension;
}

std::wstring CHttpUploadThread::UploadAddress() { return GameCentreAddress("miniClient", "uploadPic"); }

CHttpUploadThread::CHttpUploadThread(CFacadeBase* registry, std::wstring picturePath, std::wstring address,
                                     HWND owner, std::wstring auth)
    : CGameCenterRequest(registry, owner, std::move(address)),
      m_strPicturePath(std::move(picturePath)),
      m_strAuth(std::move(auth)) {
    // Set in the body because a base class member cannot stand in this constructor's initialiser
    // list.
    m_dwTimeOut = kDefaultTimeoutMs;
}

CHttpUploadThread::~CHttpUploadThread() = default;

void CHttpUploadThread::Request() {
    const std::wstring name = UploadName(m_strPicturePath);
    std::string bytes;
    const Picture picture = ReadPicture(m_strPicturePath, bytes);
    if (picture != Picture::Read) {
        // Never an empty or partial picture: the window is told instead.
        LOG_WARN(CLogger::getOutPutMsg("feedback picture not sent: {}"), "CHttpUpload",
                 picture == Picture::Missing ? "missing" : picture == Picture::TooLarge ? "too large" : "unreadable");
        ReportFailure();
        return;
    }
    // Looked up before the encoding and the upload, because the reply could not be stored without
    // it.
    auto* login = FacadeOf<CLoginFacade>(Registry());
    if (login == nullptr) {
        ReportFailure();
        return;
    }
    std::string text;
    if (!bytes.empty()) {
        // Base64 turns every 3 bytes, or a shorter rest, into 4 characters: 5 bytes make (5 + 2) /
        // 3 = 2 groups and so 8 characters.
        const size_t groups = (bytes.size() + 2) / 3;
        text.assign(groups * 4, '\0');
        CZBase64 base64;
        const int written = base64.EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size()));
        if (written < 0) {
            ReportFailure();
            return;
        }
        // Cuts the text to the length the encoder reports, so that no unused zero characters are
        // sent.
        text.resize(static_cast<size_t>(written));
    }
    SendPost({{"image", text},
              {"name", CCharacterConversion::GetUtf8FromeUnicode(name)},
              {"auth", CCharacterConversion::GetUtf8FromeUnicode(m_strAuth)}},
             std::string());
    std::string reply;
    const Reply kind = ReadReply(kReplyLimit, reply);
    // Here a missing or oversized reply counts as a failed upload, since the owner has to learn an
    // outcome.
    if (kind != Reply::Read) {
        LOG_WARN(CLogger::getOutPutMsg("feedback picture upload: {} reply"), "CHttpUpload",
                 kind == Reply::Empty ? "an empty" : "an oversized");
        ReportFailure();
        return;
    }
    // The flag is taken before the reply is stored, so an upload already reported as failed leaves
    // the login facade's slot alone.
    if (m_reported.exchange(true)) return;  // already given up on
    CResponseParams response(reply.c_str());
    login->SetHttpResponse(&response);
    // Posted after the reply is in the slot, so the owner can read it when the message arrives.
    PostToOwner(kUploadedMessage, 0, 0);
}

// Logs the reason, then reports through the same flag, so a failure after a timeout posts no
// second message.
void CHttpUploadThread::OnRequestFailed(const std::string& what) {
    if (auto* log = FacadeOf<CLogHelper>(Registry()))
        log->Error(L"CHttpUpload::Run()", L"%s",
                   CCharacterConversion::GetUnicodeFromeUtf8(CLogger::prefixForLog(what, 256)));
    ReportFailure();
}

void CHttpUploadThread::TimeoutExit() { ReportFailure(); }

// exchange returns the earlier value, so only the first caller gets past this test, even when two
// threads arrive together.
void CHttpUploadThread::ReportFailure() {
    if (m_reported.exchange(true)) return;
    PostToOwner(kFailedMessage, 0, 0);
}
