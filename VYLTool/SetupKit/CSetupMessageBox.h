// The setup programs' message boxes. The installer and the uninstaller each
// carry a revision of the box (window class "CMessageBoxWindow", skin an XML
// resource of the program): the installer's has a content page whose two
// button texts the caller may replace, the uninstaller's has three fixed
// question pages. Their results are the setup programs' own: 0 for the
// affirmative button, 1 for the other one and for closing the box any way.
#pragma once

#include "UIlib.h"

#include <string>

namespace setup {

enum MessageBoxChoice { kAffirmative = 0, kOther = 1 };

class CMessageBoxWindowBase : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CMessageBoxWindow";

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    LPCTSTR GetSkinType() override { return L"XML"; }
    DuiLib::CDuiString GetSkinFile() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    // Return presses the affirmative button, Escape the other one or the close button.
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override {
        return DuiLib::PressDialogButton(m_pm, wParam, {L"okbtn", L"errorokbtn"},
                                         {L"canclebtn", L"errorcanclebtn", L"closebtn"});
    }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
    void OnFinalMessage(HWND) override {}  // the caller owns the box

    int Result() const { return m_result; }

protected:
    CMessageBoxWindowBase(int skinResource, int type, DWORD exStyle) : m_skin(skinResource), m_type(type), m_exStyle(exStyle) {}
    // Creates the window, centres it and runs it modally; the result.
    int Show(HWND owner);
    // Whether a click on `name` gives the affirmative result.
    virtual bool IsAffirmative(const std::wstring& name) const { return name == L"okbtn"; }
    virtual bool IsOther(const std::wstring& name) const { return name == L"canclebtn"; }
    template <class T>
    T* Find(const wchar_t* name) {
        return static_cast<T*>(m_pm.FindControl(name));
    }
    void SetText(const wchar_t* name, const std::wstring& text);
    void SelectPage(int page);

    int m_result = kOther;
    int m_skin;
    int m_type;
    DWORD m_exStyle;
    std::wstring m_title;
    std::wstring m_content;
};

// The installer's box: type 0 a single OK, 1 content with two buttons (their
// texts replaceable), 2 a restart prompt; and a notice (content, one OK).
// Skin: XML resource 144.
class CInstallerMessageBox : public CMessageBoxWindowBase {
public:
    static constexpr int kSkinResource = 144;
    CInstallerMessageBox() : CMessageBoxWindowBase(kSkinResource, 1, WS_EX_STATICEDGE | WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW) {}

    int CreateMessageBoxWindow(int type, const std::wstring& title, const std::wstring& content, HWND owner);
    int CreateMessageBoxWindow(int type, const std::wstring& title, const std::wstring& content,
                               const std::wstring& affirmativeText, const std::wstring& otherText, HWND owner);
    // The content page with one button ("id_ok_upper"): something the user
    // is told, with nothing to choose.
    int ShowNotice(const std::wstring& title, const std::wstring& content, HWND owner);
    void InitWindow() override;

protected:
    bool IsAffirmative(const std::wstring& name) const override { return name == L"okbtn" || name == L"errorokbtn"; }
    bool IsOther(const std::wstring& name) const override { return name == L"canclebtn" || name == L"errorcanclebtn"; }

private:
    std::wstring m_affirmativeText;
    std::wstring m_otherText;
    bool m_notice = false;
};

// The uninstaller's box: type 1 asks to uninstall, 2 to retry, 3 to
// confirm. Skin: XML resource 135.
class CUninstallerMessageBox : public CMessageBoxWindowBase {
public:
    static constexpr int kSkinResource = 135;
    CUninstallerMessageBox() : CMessageBoxWindowBase(kSkinResource, 0, WS_EX_WINDOWEDGE) {}

    int CreateMessageBoxWindow(int type, const std::wstring& title, const std::wstring& content, HWND owner);
    void InitWindow() override;
};

}  // namespace setup
