// Downloads the user's head picture (the address the user information
// names, a plain GET without cookies) to the program folder's
// "Users/<user id>/picture/userpicture.png" and posts 1132 to the owner.
//
// Only a complete reply with HTTP status 200, a picture's content type and a
// body (at most kMaxPictureBytes) becomes the picture, written to a temporary file and
// renamed over the old one; an error page, a cut transfer or an oversized
// body leaves the old picture and posts nothing. The user id becomes part of
// the path only when it is a plain id (letters, digits, "_" and "-"); with
// any other id, or without a login, nothing is fetched.
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <string>

class CGetHeadPictureThread : public CGameCenterRequest {
public:
    static constexpr UINT kPictureMessage = 1132;
    static constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;

    CGetHeadPictureThread(CFacadeBase* registry, const std::wstring& pictureAddress, HWND owner);
    ~CGetHeadPictureThread() override;

    // The picture file of the registry's logged-in user; empty without a
    // login facade or for a user id that is not plain.
    static std::wstring PicturePath(CFacadeBase* registry);
    static bool IsPlainUserId(const std::wstring& userId);
    // A reply's Content-Type that can be a picture: none, "image/..." or
    // "application/octet-stream" (an error page is "text/html" or JSON).
    static bool IsPictureType(const wchar_t* contentType);

    const std::wstring& GetPicturePath() const { return m_strPicturePath; }

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;

    std::wstring m_strPicturePath;
};
