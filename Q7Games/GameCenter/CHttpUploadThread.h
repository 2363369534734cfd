// One feedback picture to the platform web site ("?ct=miniClient&ac=uploadPic"):
// a POST of "image" (the file's bytes as Base64 text), "name" (the file's
// name with its extension) and the login's "auth"; no cookies, no
// signature. A non-empty reply within 1023 bytes is stored in the login
// facade's reply slot and announced to the owner with 1139; the owner takes
// the picture's address from its "data".
//
// Every other end is announced with 1324, once: a file that is missing,
// cannot be read or is larger than kMaxPictureBytes (nothing is sent), no
// login, a transport failure, an empty or oversized reply, and a request
// that overran its time-out (cancelled). So the feedback window always
// learns that its upload is over.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <atomic>
#include <cstdint>
#include <string>

class CHttpUploadThread : public CGameCenterRequest {
public:
    static constexpr UINT kUploadedMessage = WM_USER + 115;  // 1139
    static constexpr UINT kFailedMessage = WM_USER + 300;    // 1324
    static constexpr size_t kReplyLimit = 1023;
    static constexpr uint64_t kMaxPictureBytes = 2097152;    // 2 MiB
    static constexpr DWORD kDefaultTimeoutMs = 30000;
    // Characters kept of a file's name and of its extension.
    static constexpr size_t kMaxNamePart = 255;

    enum class Picture { Read, Missing, Unreadable, TooLarge };
    // Reads the whole picture file into `bytes` (left empty unless Read).
    static Picture ReadPicture(const std::wstring& path, std::string& bytes);
    // What ReadPicture would find, without reading the content: the file is
    // opened and its size taken (for the UI thread).
    static Picture CheckPicture(const std::wstring& path);
    // The "name" sent for `path`: its last part, the name and the extension
    // (from the last dot) each cut to kMaxNamePart characters.
    static std::wstring UploadName(const std::wstring& path);
    // The upload address on the platform web site.
    static std::wstring UploadAddress();

    // `auth`: the login's "auth" text, read by the creator on the UI thread.
    CHttpUploadThread(CFacadeBase* registry, std::wstring picturePath, std::wstring address, HWND owner,
                      std::wstring auth);
    ~CHttpUploadThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;
    void TimeoutExit() override;
    // Posts 1324 unless the upload's end was already announced.
    void ReportFailure();

    std::wstring m_strPicturePath;
    std::wstring m_strAuth;
    std::atomic<bool> m_reported{false};
};
