/*
 * Builds a skin's window without showing it and turns it into pixels. Load points the process-wide
 * resource settings at a folder or zip, loads the language, builds the control tree with this
 * object as the builder's callback, and lays it out at the chosen size. Render paints that tree
 * through a cairo-backed device context, and WritePng saves the result. Load has to succeed first,
 * and since the resource settings are shared, a later Load replaces them for the whole process.
 */
#include "SkinPreview.h"

#include "Utf8Text.h"
#include "WinGdiCairo.h"

#include <cairo.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>

namespace jov::skinpreview {

using namespace DuiLib;

namespace {
std::string Narrow(const std::wstring& w) { return jov::text::ToUtf8(w); }
}  // namespace

Preview::~Preview() { m_pm.TermWindow(true); }

CControlUI* Preview::CreateControl(LPCTSTR pstrClass) {
    std::wstring name = pstrClass ? pstrClass : L"";
    // Tested first, so a name that also contains "Horizontal" or "Vertical" still becomes a list
    // element. Matching is by substring and case; any other name gets a plain container, never
    // null.
    if (name.find(L"ListContainerElement") != std::wstring::npos) return new CListContainerElementUI;
    if (name.find(L"Horizontal") != std::wstring::npos || name.find(L"TabBar") != std::wstring::npos)
        return new CHorizontalLayoutUI;
    if (name.find(L"Vertical") != std::wstring::npos) return new CVerticalLayoutUI;
    return new CContainerUI;
}

bool Preview::Load(const Options& options, std::string& error) {
    namespace fs = std::filesystem;
    fs::path skin(options.skin);
    std::error_code ec;
    CPaintManagerUI::Term();
    // The error_code overloads return false for a missing path instead of throwing, so it ends in
    // the error branch below.
    if (fs::is_directory(skin, ec)) {
        CPaintManagerUI::SetResourcePath((fs::absolute(skin).wstring() + L"/").c_str());
    } else if (fs::is_regular_file(skin, ec)) {
        fs::path abs = fs::absolute(skin);
        CPaintManagerUI::SetResourcePath((abs.parent_path().wstring() + L"/").c_str());
        if (!CPaintManagerUI::SetResourceZip(abs.wstring().c_str())) {
            error = "not a readable skin zip: " + Narrow(options.skin);
            return false;
        }
    } else {
        error = "no skin folder or zip at " + Narrow(options.skin);
        return false;
    }
    if (!options.lang.empty()) {
        std::wstring file = L"Language/lan_" + options.lang + L".xml";
        if (!CResourceManager::GetInstance().LoadLanguage(file.c_str())) {
            error = "the language file " + Narrow(file) + " cannot be read";
            return false;
        }
        CResourceManager::GetInstance().SetLanguage(options.lang.c_str());
    }
    CDialogBuilder builder;
    CControlUI* root = builder.Create(STRINGorID(options.xml.c_str()), nullptr, this, &m_pm);
    if (!root) {
        error = "the skin " + Narrow(options.xml) + " cannot be built: " + Narrow(builder.GetLastErrorMessage().str());
        return false;
    }
    // Both sides must be positive to count: 640x0 keeps the skin's own size, and a skin without
    // one gets 800x600.
    if (options.width > 0 && options.height > 0) m_pm.SetInitSize(options.width, options.height);
    SIZE size = m_pm.GetInitSize();
    if (size.cx <= 0 || size.cy <= 0) size = {800, 600};
    m_width = size.cx;
    m_height = size.cy;
    m_pm.SetInitSize(m_width, m_height);
    m_pm.AttachDialog(root);
    root->SetPos(RECT{0, 0, m_width, m_height}, false);
    return true;
}

cairo_surface_t* Preview::Render() {
    // Before a successful Load the size is 0x0, which gives a 1x1 surface here.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, m_width),
                                                          std::max(1, m_height));
    cairo_t* cr = cairo_create(surface);
    HDC dc = CreateDCForCairo(cr);
    m_pm.Render(dc, RECT{0, 0, m_width, m_height});
    // The device context draws through cr, so it goes first; the flush then completes the pixels
    // for callers that read them directly.
    DeleteDC(dc);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

bool Preview::WritePng(const std::string& path, std::string& error) {
    cairo_surface_t* surface = Render();
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    // Freed before the status is tested, so the failure path does not leak it.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace jov::skinpreview
