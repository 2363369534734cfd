// The client's feedback request (not the uninstaller's survey of the same
// name, which lives in its own program): a POST to the platform web site
// ("?ct=feedback&ac=clientFeedback") of "feedback", "contact", "image" (the
// pictures' JSON list, empty without pictures) and "uid", unsigned, with the
// login cookies. The owner is told once:
//   1124 (wParam 0)  the reply's "state" is true;
//   1125 (wParam a new std::wstring*, the receiver frees it)  anything else:
//        the reply's "msg" (empty when there is none or the reply is not
//        JSON), and an empty text for a request that could not be made,
//        failed on the way or overran its time-out (cancelled).
#pragma once

#include "GameCenter/CGameCenterRequest.h"

#include <atomic>
#include <map>
#include <string>

namespace Browser {

class CAttitudeBackThread : public CGameCenterRequest {
public:
    static constexpr UINT kAcceptedMessage = WM_USER + 100;  // 1124
    static constexpr UINT kRefusedMessage = WM_USER + 101;   // 1125
    static constexpr size_t kReplyLimit = 2047;

    // The pictures' list: slot number ("1", "2", "3") to the address of the
    // uploaded picture, as a JSON object written by a JSON writer (so an
    // address cannot break out of its string); "" for no pictures.
    static std::wstring PictureList(const std::map<int, std::wstring>& pictures);

    CAttitudeBackThread(CFacadeBase* registry, std::wstring feedback, std::wstring contact, std::wstring pictures,
                        std::wstring userId, HWND owner);
    ~CAttitudeBackThread() override;

private:
    void Request() override;
    void OnRequestFailed(const std::string& what) override;
    void TimeoutExit() override;
    // Posts the result unless one was posted already.
    void Report(bool accepted, const std::wstring& message);

    std::wstring m_strFeedback;
    std::wstring m_strContact;
    std::wstring m_strPictures;
    std::wstring m_strUserId;
    std::atomic<bool> m_reported{false};
};

}  // namespace Browser
