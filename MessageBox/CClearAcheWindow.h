// The clear-cache confirmation: a modal window that explains what clearing
// the cache does and offers the "cleanbtn" button. Its result is MBR_OK
// when the user confirmed with that button, MBR_CLOSED when the window was
// closed any other way. The creator deletes the object after the modal
// loop returns.
#pragma once

#include "MessageBoxExport.h"
#include "MessageBoxTypes.h"

#include <UIlib.h>

class CFacadeBase;

class MESSAGEBOX_API CClearAcheWindow : public DuiLib::WindowImplBase {
public:
    explicit CClearAcheWindow(CFacadeBase* host);
    ~CClearAcheWindow() override;

    // Creates the window over `owner` (empty window text), centres it, runs
    // it modally and returns its result. MBR_CLOSED when it cannot be built.
    MessageBoxResult CreateClearAcheWindow(HWND owner);
    int GetResult() const { return m_nResult; }

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFolder() override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    // Return presses the default button, Escape the cancel or close button.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    int m_nResult = MBR_CLOSED;
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pContent1 = nullptr;
    DuiLib::CControlUI* m_pContent2 = nullptr;
    DuiLib::CControlUI* m_pCleanButton = nullptr;
};
