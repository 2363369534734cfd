// The uninstall survey: why the user leaves, posted to the account site's
// "client/uninstallTrack.action" (signed over "clientId", "clientType",
// "feedback" and "option"). Started with Start(true): it cuts itself off
// after 5 s and deletes itself; nobody waits for its answer.
#pragma once

#include "CHttpThreadBase.h"

#include <string>

class CAttitudeBackThread : public CHttpThreadBase {
public:
    static constexpr const wchar_t* kActionPath = L"client/uninstallTrack.action";

    CAttitudeBackThread(std::wstring feedback, std::wstring option, HWND window);

private:
    void Run() override;

    std::wstring m_feedback;
    std::wstring m_option;
    HWND m_window;
};
