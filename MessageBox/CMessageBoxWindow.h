// The plain message box: a modal window with a title, a picture, one text
// and the buttons of its type (MessageBoxType). It lives for one call: the
// creator runs CreateMessageBoxWindow, reads the result and deletes it.
#pragma once

#include "MessageBoxExport.h"
#include "MessageBoxTypes.h"

#include <UIlib.h>

#include <string>

class CFacadeBase;

class MESSAGEBOX_API CMessageBoxWindow : public DuiLib::WindowImplBase {
public:
    explicit CMessageBoxWindow(CFacadeBase* host);
    ~CMessageBoxWindow() override;

    // Stores type, title and content, creates the window over `owner` (may
    // be null), centres it and runs it modally. MBR_CLOSED when the window
    // cannot be built.
    MessageBoxResult CreateMessageBoxWindow(MessageBoxType type, const std::wstring& title,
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
    // The creator deletes the object once the modal loop has returned.
    void OnFinalMessage(HWND hWnd) override;

    // The picture of each type (empty for the restart prompt).
    static const wchar_t* PictureOf(MessageBoxType type);

private:
    MessageBoxResult m_result = MBR_CLOSED;
    CFacadeBase* m_pHost;
    DuiLib::CControlUI* m_pTitle = nullptr;
    DuiLib::CControlUI* m_pPicture = nullptr;
    DuiLib::CTabLayoutUI* m_pTab = nullptr;
    MessageBoxType m_type = MBT_WARNING;
    std::wstring m_title;
    std::wstring m_content;
};
