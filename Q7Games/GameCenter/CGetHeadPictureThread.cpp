/*
 * Fetches the logged-in user's picture and replaces the stored file only once the whole body is in
 * memory and has passed the checks. The target path is worked out in the constructor, on the
 * creating thread, and an empty path later tells Request to do nothing. Each early return in
 * Request leaves the old file in place and posts no message.
 */
#include "GameCenter/CGetHeadPictureThread.h"

#include "AtomicReplace.h"
#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "FileOps.h"

CGetHeadPictureThread::CGetHeadPictureThread(CFacadeBase* registry, const std::wstring& pictureAddress, HWND owner)
    : CGameCenterRequest(registry, owner, pictureAddress), m_strPicturePath(PicturePath(registry)) {
    if (!m_strPicturePath.empty()) {
        // Keeps the text up to and including the last "/", which a non-empty path from PicturePath
        // is sure to contain. The folder has to exist before Request writes into it.
        const std::wstring folder = m_strPicturePath.substr(0, m_strPicturePath.rfind(L'/') + 1);
        FileOps::MakeSureDirExist(folder.c_str());
    }
}

CGetHeadPictureThread::~CGetHeadPictureThread() = default;

bool CGetHeadPictureThread::IsPictureType(const wchar_t* contentType) {
    if (contentType == nullptr || *contentType == 0) return true;
    std::wstring type(contentType);
    // Lowers ASCII letters only, whatever the locale. The comparison below is by prefix, so
    // "Image/PNG; q=1" is accepted.
    for (wchar_t& c : type) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    return type.rfind(L"image/", 0) == 0 || type.rfind(L"application/octet-stream", 0) == 0;
}

// Refusing dots and slashes keeps an id such as "../x" from leading out of the "Users" folder.
bool CGetHeadPictureThread::IsPlainUserId(const std::wstring& userId) {
    if (userId.empty() || userId.size() > 64) return false;
    for (wchar_t c : userId) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                           c == L'_' || c == L'-';
        if (!plain) return false;
    }
    return true;
}

std::wstring CGetHeadPictureThread::PicturePath(CFacadeBase* registry) {
    auto* login = FacadeOf<CLoginFacade>(registry);
    if (!login) return {};
    const std::wstring userId = login->GetUId();
    if (!IsPlainUserId(userId)) return {};
    std::wstring folder = FileOps::GetCurrentDir();
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder + L"Users/" + userId + L"/picture/userpicture.png";
}

void CGetHeadPictureThread::Request() {
    if (m_strPicturePath.empty() || Address().empty()) return;
    SendGet({}, std::string());
    if (!m_pHttpResponse) return;
    const DWORD status = m_pHttpResponse->GetStatus();
    if (status != 200 || !IsPictureType(m_pHttpResponse->GetHeader(L"Content-Type"))) {
        LOG_WARN(CLogger::getOutPutMsg("head picture not stored: status {}, not a picture"), "CGetHeadPictureThread",
                 status);
        return;
    }
    // Read to the end: a transfer cut short throws, and nothing is stored.
    std::string body;
    BYTE block[1023];
    for (DWORD got; (got = m_pHttpResponse->ReadContent(block, sizeof(block))) != 0;) {
        // Tested before the block is appended, so the body never grows past the limit; exactly
        // 4194304 bytes are still accepted.
        if (body.size() + got > kMaxPictureBytes) {
            LOG_WARN(CLogger::getOutPutMsg("head picture not stored: over {} bytes"), "CGetHeadPictureThread",
                     kMaxPictureBytes);
            return;
        }
        body.append(reinterpret_cast<const char*>(block), got);
    }
    if (body.empty()) return;
    if (!jovfiles::ReplaceFileContent(m_strPicturePath, body, false)) {
        LOG_WARN(CLogger::getOutPutMsg("head picture could not be written"), "CGetHeadPictureThread");
        return;
    }
    // Posted after the replacement, so an owner that loads the file on this message finds the new
    // picture.
    PostToOwner(kPictureMessage, 0, 0);
}

// Only logs: the owner is not told and goes on with the picture it has.
void CGetHeadPictureThread::OnRequestFailed(const std::string& what) {
    if (auto* log = FacadeOf<CLogHelper>(Registry())) log->Error(L"Catch Error", L"CGetHeadPictureThread::Run");
    LOG_WARN(CLogger::getOutPutMsg("head picture failed: {}"), "CGetHeadPictureThread",
             CLogger::prefixForLog(what, 256));
}
