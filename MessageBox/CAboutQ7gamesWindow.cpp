/*
 * Shows the client's version and a link to the home page in a dialog. InitWindow fills the skin's
 * controls once the window exists, and Notify reacts to clicks on them. The link's address is
 * looked up again on each click through HomePage, not taken from the text on display.
 */
#include "CAboutQ7gamesWindow.h"

#include "CFacadeBase.h"
#include "CResourceFacade.h"
#include "CSettings.h"
#include "CVYLConfig.h"

#include <ShellAPI.h>

using namespace DuiLib;

CAboutQ7gamesWindow::CAboutQ7gamesWindow(CFacadeBase* host) : m_pHost(host) {}

CAboutQ7gamesWindow::~CAboutQ7gamesWindow() = default;

LPCTSTR CAboutQ7gamesWindow::GetWindowClassName() const { return _T("CAboutQ7gamesWindow"); }

CDuiString CAboutQ7gamesWindow::GetSkinFile() { return _T("SkinXml\\VYLMessageBox\\AboutQ7gamesWindow.xml"); }

void CAboutQ7gamesWindow::InitWindow() {
    m_pTitle = m_pm.FindControl(_T("textTitle"));
    m_pVersion = m_pm.FindControl(_T("versioninfo"));
    m_pClose = m_pm.FindControl(_T("closebtn"));
    m_pLink = m_pm.FindControl(_T("aboutbtn"));
    auto* resources = FacadeOf<CResourceFacade>(m_pHost);
    // Without the resource facade the skin's texts stay.
    if (resources == nullptr) return;
    // The addresses are switched to the current language before address 5 is read; in the other
    // order the link could show the address of an earlier language.
    resources->ChangeLanguageUrl();
    if (m_pLink) m_pLink->SetText(resources->GetUrl(5).c_str());
    std::wstring version;
    CVYLConfig::ReadValue(L"Version", version);
    if (m_pVersion) {
        // The skin supplies the label and the version is appended to it: "V" and 1.0.0 give
        // "V1.0.0". Running this twice on the same control would append the version twice.
        const std::wstring label = m_pVersion->GetText().GetData();
        m_pVersion->SetText((label + version).c_str());
    }
}

std::wstring CAboutQ7gamesWindow::HomePage() {
    if (auto* resources = FacadeOf<CResourceFacade>(m_pHost)) {
        resources->ChangeLanguageUrl();
        return resources->GetUrl(5);
    }
    return CSettings::GetW(L"AboutHomePage");
}

void CAboutQ7gamesWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const CDuiString name = msg.pSender->GetName();
        if (name == _T("aboutbtn")) {
            const std::wstring page = HomePage();
            // An empty address opens nothing. Otherwise the shell opens the page with the program
            // registered for it.
            if (!page.empty()) ::ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        } else if (name == _T("cancelbtn")) {
            Close(IDOK);
        }
    }
    // The base class sees every message, including the clicks handled above.
    WindowImplBase::Notify(msg);
}

LRESULT CAboutQ7gamesWindow::ResponseDefaultKeyEvent(WPARAM wParam) {
    // The list of default buttons is empty, so Return has no button to press here; Escape has
    // "closebtn".
    return PressDialogButton(m_pm, wParam, {}, {_T("closebtn")});
}
