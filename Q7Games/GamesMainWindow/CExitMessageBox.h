// The exit prompt: asks whether closing the main window hides the client in
// the tray ("CloseStyle" 0) or exits it ("CloseStyle" 1), and whether to ask
// again ("ExitDisplay" 1: do not). Each choice is stored for the current
// user as soon as it is made, even when the user then cancels. The result
// is 1 after "Confirm", 0 after "Cancel" or the close button. Modal over
// the main window, which deletes it after the modal loop.
#pragma once

#include "UIlib.h"
#include "windows.h"

class CFacadeBase;

namespace Browser {

class CExitMessageBox : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CExitMessageBox";
    // WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU
    static constexpr DWORD kStyle = 0x96C80000;
    static constexpr DWORD kExStyle = 0x100;  // WS_EX_WINDOWEDGE

    explicit CExitMessageBox(CFacadeBase* host);

    int GetResult() const { return m_nResult; }
    // Creates the prompt over `owner`, centres it, runs it modally and
    // returns the result.
    int ShowPrompt(HWND owner);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    void StoreSetting(const wchar_t* key, const wchar_t* value);

    int m_nResult = 0;
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pOptionTitle = nullptr;
    DuiLib::COptionUI* m_pMinToTray = nullptr;
    DuiLib::COptionUI* m_pExit = nullptr;
    DuiLib::COptionUI* m_pPrompt = nullptr;
    DuiLib::CControlUI* m_pOk = nullptr;
    DuiLib::CControlUI* m_pCancel = nullptr;
};

}  // namespace Browser
