// The rich message box: a modal information box whose title and content are
// the framework's inline HTML ("<c #FF0000>", "<n>"...), with one OK button.
// Lives for one call, like the plain box.
#pragma once

#include "MessageBoxExport.h"
#include "MessageBoxTypes.h"

#include <UIlib.h>

#include <string>

class CFacadeBase;

class MESSAGEBOX_API CRichMessageBoxWindow : public DuiLib::WindowImplBase {
public:
    explicit CRichMessageBoxWindow(CFacadeBase* host);
    ~CRichMessageBoxWindow() override;

    // As CMessageBoxWindow::CreateMessageBoxWindow; only type 0 shows the
    // content, any other type shows the title alone.
    MessageBoxResult CreateMessageBoxWindow(RichMessageBoxType type, const std::wstring& title,
                                            const std::wstring& content, HWND owner);
    MessageBoxResult GetResult() const { return m_result; }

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
    MessageBoxResult m_result = MBR_CLOSED;
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pPicture = nullptr;
    DuiLib::CTabLayoutUI* m_pTab = nullptr;
    RichMessageBoxType m_type = RMBT_INFORMATION;
    std::wstring m_title;
    std::wstring m_content;
};
