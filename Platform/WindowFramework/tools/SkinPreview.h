// Renders one skin window off-screen: the skin source (a folder or a zip), a
// language, the window's XML built into a paint manager and laid out at the
// skin's size, then drawn into an image surface. Used by the JovSkinPreview
// tool, the drawing tests and the drawing benchmark.
#pragma once

#include "UIlib.h"

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace jov::skinpreview {

struct Options {
    std::wstring skin;  // a skin folder or a zip file
    std::wstring xml;   // the window's XML, relative to the skin
    std::wstring lang;  // "en" reads Language/lan_en.xml; empty: no language
    int width = 0;      // 0: the skin's own size
    int height = 0;
};

class Preview : public DuiLib::IDialogBuilderCallback {
public:
    Preview() = default;
    ~Preview() override;
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // Sets the process's skin source and builds the window; false with
    // `error` set when the skin, the language or the XML cannot be read.
    bool Load(const Options& options, std::string& error);
    DuiLib::CPaintManagerUI& Manager() { return m_pm; }
    DuiLib::CControlUI* Find(const wchar_t* name) const { return m_pm.FindControl(name); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The window drawn into a new ARGB surface of its size (the caller
    // destroys it); transparent where the skin draws nothing.
    cairo_surface_t* Render();
    bool WritePng(const std::string& path, std::string& error);

    // Classes a window of the suite makes itself stand in as plain layouts,
    // so that they draw through the framework's own paths.
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

private:
    DuiLib::CPaintManagerUI m_pm;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace jov::skinpreview
