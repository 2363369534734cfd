// Every window of the shipped skin in every language, laid out and measured
// off-screen as it is drawn: no text is cut, neither wider nor taller than
// what its control and the containers around it show, nor broken inside a
// word, unless its control asks for an ellipsis. Controls the skin hides
// and the windows show later (error lines, progress texts, other pages of a
// tab layout) are checked shown, one at a time; texts a window puts into a
// control itself are checked in the form it gives them (the table below).
// The fonts are the machine's, as on screen: the skins ask for Arial, which
// a bare Debian draws with DejaVu Sans, a wider face than Arial and the
// faces made to its measure.
#include "SkinPreview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace DuiLib;

namespace {

namespace fs = std::filesystem;

// Through the subset's one encoder (WideCharToMultiByte).
std::string Utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring Text(const wchar_t* id) { return CResourceManager::GetInstance().GetText(id).str(); }

// A text a window sets into one of its controls, in the form it builds it.
struct CodeText {
    const wchar_t* window;   // the skin file, relative to SkinXml/
    const wchar_t* control;
    std::function<std::wstring()> text;
};

// A language's text with its one printf placeholder filled.
template <class Value>
std::wstring Format(const wchar_t* id, Value value) {
    wchar_t text[512];
    std::swprintf(text, 512, Text(id).c_str(), value);
    return text;
}

// The longest forms: the widest figures a status line shows, a version
// with all four parts, a folder of some length.
const std::vector<CodeText>& CodeTexts() {
    static const wchar_t* const kView = L"GamesMainWindow/WebTabClientItem.xml";
    static const std::vector<CodeText> texts = [] {
        std::vector<CodeText> all = {
            {kView, L"download_status_label", [] { return Text(L"id_game_downing") + L":"; }},
            {kView, L"download_status_label", [] { return Text(L"id_game_down_pause") + L":"; }},
            {kView, L"download_speed_label", [] { return std::wstring(L"888.88M/s"); }},
            {kView, L"download_size_label", [] { return std::wstring(L"888.88MB/888.88MB"); }},
            {kView, L"progress_display_label", [] { return std::wstring(L"100%"); }},
            {kView, L"detail_version_label", [] { return std::wstring(L"10.10.100"); }},
            {L"VYLMessageBox/AboutQ7gamesWindow.xml", L"versioninfo",
             [] { return Text(L"id_q7games_client_version") + L"10.10.10.1000"; }},
            {L"VYLLogin/RegisterWindow.xml", L"usererrormsg", [] { return Text(L"id_email_invalid"); }},
            {L"VYLLogin/RegisterWindow.xml", L"usererrormsg", [] { return Text(L"id_account_cant_empty"); }},
            {L"VYLLogin/RegisterWindow.xml", L"passworderrormsg", [] { return Text(L"id_password_characters_required"); }},
            {L"VYLLogin/RegisterWindow.xml", L"passworderrormsg", [] { return Text(L"id_password_cant_empty"); }},
            {L"GamesMainWindow/ClientGameInstallWnd.xml", L"available_disk_label",
             [] { return Format(L"id_storage_space_available", 8888.88); }},
            {L"GamesMainWindow/ClientGameInstallWnd.xml", L"available_disk_label",
             [] { return Format(L"id_storage_space_not_enough", L"/home/player/Games/JOVGames/"); }},
            {L"VYLUpdate/UpdateWindow.xml", L"downloadlb", [] { return Text(L"id_downloading_new_version") + L"10.10.10.1000"; }},
            {L"VYLUpdate/UpdateWindow.xml", L"downloadlb", [] { return Text(L"id_update_download_failed"); }},
            {L"VYLUpdate/UpdateWindow.xml", L"showinfolb", [] { return Text(L"id_have_latest_version_tips"); }},
            {L"VYLUpdate/UpdateGuidanceWindow.xml", L"downloadlb",
             [] { return Text(L"id_downloading_new_version") + L"10.10.10.1000"; }},
            {L"VYLUpdate/UpdateGuidanceWindow.xml", L"downloadlb", [] { return Text(L"id_update_download_failed"); }},
            {L"VYLUpdate/UpdatePromptWindow.xml", L"showinfolb", [] { return Text(L"id_have_latest_version_tips"); }},
            {L"Setup/InstallMain.xml", L"installinfo", [] { return Format(L"id_storage_required_available", L"8888.88"); }},
            {L"Setup/InstallMain.xml", L"installinfo", [] { return Format(L"id_storage_space_not_enough", L"/home"); }},
            {L"Setup/InstallProgress.xml", L"progresslabel", [] { return Text(L"id_install_failed"); }},
            {L"Setup/UninstallMain.xml", L"textTitle", [] { return Text(L"id_uninstall_thanks_tips"); }},
            {L"Setup/UninstallProgress.xml", L"progresslabel", [] { return Format(L"id_uninstallation_progress", 100); }},
        };
        // The action button's every state.
        for (const wchar_t* id : {L"id_install", L"id_pause", L"id_continue", L"id_unzipping", L"id_update",
                                  L"id_start_game", L"id_running", L"id_pre_register", L"id_pre_registered"})
            all.push_back({kView, L"game_btn", [id] { return Text(id); }});
        return all;
    }();
    return texts;
}

std::vector<std::string> Languages() {
    std::vector<std::string> codes;
    for (const auto& entry : fs::directory_iterator(fs::path(SKIN_SOURCE_DIR) / "Language")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lan_", 0) == 0 && entry.path().extension() == ".xml")
            codes.push_back(name.substr(4, name.size() - 8));
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::vector<std::string> Windows() {
    std::vector<std::string> files;
    const fs::path root = fs::path(SKIN_SOURCE_DIR) / "SkinXml";
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".xml")
            files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// Walks one built window: checks every shown control's text, and shows
// each hidden part that holds text, one at a time, to check it as well.
class FitWalker {
public:
    FitWalker(jov::skinpreview::Preview& preview, std::string language, std::vector<std::string>& misfits)
        : m_preview(preview), m_language(std::move(language)), m_misfits(misfits) {}

    void Walk() { Visit(m_preview.Manager().GetRoot()); }

    // One control with a text of the window's own, shown with the hidden
    // containers around it, as the window shows it.
    void CheckWithText(CControlUI* c, const std::wstring& text) {
        const CDuiString was = c->GetText();
        std::vector<CControlUI*> shown;
        for (CControlUI* at = c; at; at = at->GetParent())
            if (!at->IsOwnVisible()) {
                at->SetVisible(true);
                shown.push_back(at);
            }
        c->SetText(text.c_str());
        Relayout();
        Check(c);
        c->SetText(was);
        for (CControlUI* at : shown) at->SetVisible(false);
        Relayout();
    }

private:
    void Relayout() {
        if (CControlUI* root = m_preview.Manager().GetRoot())
            root->SetPos(RECT{0, 0, m_preview.Width(), m_preview.Height()}, false);
    }

    static bool HoldsText(CControlUI* c) {
        if (!c->GetText().IsEmpty()) return true;
        auto* box = static_cast<CContainerUI*>(c->GetInterface(_T("Container")));
        if (!box || dynamic_cast<CComboUI*>(c)) return false;
        for (int i = 0; i < box->GetCount(); ++i)
            if (HoldsText(box->GetItemAt(i))) return true;
        return false;
    }

    void Check(CControlUI* c) {
        CRenderEngine::TextPlacement at;
        if (!CRenderEngine::GetTextPlacement(c, at) || at.Fits()) return;
        // Where the machine has no font for a script, boxes stand in for its
        // glyphs: wider than the glyphs (so the width still tells), and of
        // a height of their own (so the height does not).
        if (at.bMissingGlyphs && at.FitsAcross() && !at.bWordBroken) return;
        // Reported once per text of a control and language, however often it is seen.
        if (!m_reported.insert({c, at.sText.str()}).second) return;
        const RECT& d = at.rcDrawn;
        const RECT& v = at.rcVisible;
        std::string name = Utf8(c->GetName().str());
        if (name.empty()) name = "(" + Utf8(c->GetClass()) + ")";
        m_misfits.push_back(m_language + " " + name + " \"" + Utf8(at.sText.str()) + "\": text " +
                            std::to_string(d.right - d.left) + "x" + std::to_string(d.bottom - d.top) + " at " +
                            std::to_string(d.left) + "," + std::to_string(d.top) + ", shown " +
                            std::to_string(v.left) + "," + std::to_string(v.top) + "-" + std::to_string(v.right) + "," +
                            std::to_string(v.bottom) + (at.bWordBroken ? ", a word broken" : ""));
    }

    void Visit(CControlUI* c) {
        if (!c) return;
        Check(c);
        // A combo's items belong to its drop-down list, which is not shown.
        if (dynamic_cast<CComboUI*>(c)) return;
        auto* box = static_cast<CContainerUI*>(c->GetInterface(_T("Container")));
        if (!box) return;
        auto* tabs = static_cast<CTabLayoutUI*>(c->GetInterface(_T("TabLayout")));
        for (int i = 0; i < box->GetCount(); ++i) {
            CControlUI* child = box->GetItemAt(i);
            if (child->IsOwnVisible()) {
                Visit(child);
            } else if (HoldsText(child)) {
                if (tabs) {
                    const int was = tabs->GetCurSel();
                    tabs->SelectItem(i, false);
                    Relayout();
                    Visit(child);
                    tabs->SelectItem(was, false);
                } else {
                    child->SetVisible(true);
                    Relayout();
                    Visit(child);
                    child->SetVisible(false);
                }
                Relayout();
            }
        }
    }

    jov::skinpreview::Preview& m_preview;
    std::string m_language;
    std::vector<std::string>& m_misfits;
    std::set<std::pair<CControlUI*, std::wstring>> m_reported;
};

class SkinTextFit : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { CPaintManagerUI::Term(); }
};

TEST_P(SkinTextFit, NoTextIsCutInAnyLanguage) {
    const std::wstring xml = L"SkinXml/" + std::wstring(GetParam().begin(), GetParam().end());
    const std::wstring window(GetParam().begin(), GetParam().end());
    std::vector<std::string> misfits;
    for (const std::string& language : Languages()) {
        jov::skinpreview::Preview preview;
        std::string error;
        ASSERT_TRUE(preview.Load({Wide(SKIN_SOURCE_DIR), xml, std::wstring(language.begin(), language.end())}, error))
            << error;
        FitWalker walker(preview, language, misfits);
        walker.Walk();
        for (const CodeText& code : CodeTexts()) {
            if (window != code.window) continue;
            CControlUI* c = preview.Find(code.control);
            ASSERT_NE(c, nullptr) << Utf8(code.control);
            walker.CheckWithText(c, code.text());
        }
    }
    std::string all;
    for (const std::string& misfit : misfits) all += "\n  " + misfit;
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts cut in " << GetParam() << ":" << all;
}

INSTANTIATE_TEST_SUITE_P(ShippedSkin, SkinTextFit, ::testing::ValuesIn(Windows()), [](const auto& info) {
    std::string name;
    for (char c : info.param.substr(0, info.param.size() - 4)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

}  // namespace
