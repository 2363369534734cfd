// What the setup programs' peers share: a peer is a setup program built with
// a thread that plays the user; it writes what it saw as "key=value" lines
// to the file JOV_PEER_REPORT names.
#pragma once

#include "CCharacterConversion.h"
#include "UIlib.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace setup_peer {

inline void Report(const std::string& key, const std::wstring& value) {
    const char* path = std::getenv("JOV_PEER_REPORT");
    if (path == nullptr) return;
    std::ofstream out(path, std::ios::app);
    out << key << "=" << CCharacterConversion::GetUtf8FromeUnicode(value) << "\n";
}

// A setup message box: its title and the text of its shown page.
inline std::wstring BoxText(HWND box) {
    using DuiLib::CUIAutomation;
    std::wstring content;
    for (const wchar_t* name : {L"yesnocontent", L"okcanclecontent", L"smilecontent", L"content"}) {
        const std::wstring text = CUIAutomation::GetState(box, name).text;
        if (!text.empty()) content = text;
    }
    return CUIAutomation::GetState(box, L"textTitle").text + L"|" + content;
}

// Clicks the affirmative (or the other) button of the box's shown page.
inline bool AnswerBox(HWND box, bool affirmative) {
    return DuiLib::CUIAutomation::Run(box, [affirmative](DuiLib::CPaintManagerUI& pm) {
               auto* tab = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"settingtab"));
               if (tab == nullptr) return false;
               auto* page = static_cast<DuiLib::CContainerUI*>(tab->GetItemAt(tab->GetCurSel()));
               if (page == nullptr) return false;
               DuiLib::CControlUI* button = page->FindSubControl(affirmative ? L"okbtn" : L"canclebtn");
               if (button == nullptr) button = page->FindSubControl(affirmative ? L"errorokbtn" : L"errorcanclebtn");
               if (button == nullptr) return false;
               pm.SendNotify(button, DUI_MSGTYPE_CLICK);
               return true;
           }) != DuiLib::CUIAutomation::Result::Failed;
}

}  // namespace setup_peer
