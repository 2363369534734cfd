// Drawing of skins, off-screen: the shipped windows and small made-up skins
// are drawn into image surfaces and their pixels checked at the controls'
// places against the skins' colours and images. Pictures are kept under
// build/screenshots.
#include "SkinPreview.h"

#include "WinGdiCairo.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace DuiLib;
using jov::skinpreview::Options;
using jov::skinpreview::Preview;

namespace {

namespace fs = std::filesystem;

// Like Narrow, this converts character by character without decoding anything, so both suit plain
// ASCII such as skin names and attributes.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// A drawn picture, read back as straight (not premultiplied) ARGB.
class Picture {
public:
    // Takes over the surface and destroys it at the end, so the caller must not. Cairo wants a
    // flush before the pixels are read directly.
    explicit Picture(cairo_surface_t* s) : m_s(s) { cairo_surface_flush(s); }
    ~Picture() { cairo_surface_destroy(m_s); }
    // A copy would destroy the same surface a second time.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    int Width() const { return cairo_image_surface_get_width(m_s); }
    int Height() const { return cairo_image_surface_get_height(m_s); }
    // There is no range check, so x and y must lie within the picture. The row is found in bytes
    // through the stride, since cairo may pad rows beyond four bytes a pixel.
    uint32_t At(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(m_s) + y * cairo_image_surface_get_stride(m_s);
        uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        uint32_t a = p >> 24;
        // Opaque pixels need no conversion, and alpha 0 would divide by zero below.
        if (a == 0 || a == 255) return p;
        // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (64 * 255 +
        // 64) / 128 = 128. The cap holds the result within a byte.
        auto un = [&](int shift) { return std::min<uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a); };
        return (a << 24) | (un(16) << 16) | (un(8) << 8) | un(0);
    }
    void Save(const std::string& name) const {
        fs::create_directories(WF_SCREENSHOTS);
        // The result of the write is not looked at: the pictures are there for people to view, and
        // no check depends on them.
        cairo_surface_write_to_png(m_s, (std::string(WF_SCREENSHOTS) + "/" + name + ".png").c_str());
    }

private:
    cairo_surface_t* m_s;
};

// Compares the four channels one by one, alpha included, and fails as soon as one differs by more
// than the tolerance. The casts to int keep a negative difference from wrapping around.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// Writes a colour with eight digits, as the skins do, so a failed comparison shows a value that
// can be looked up there.
std::string Hex(uint32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%08X", c);
    return buf;
}

// The rectangle is clipped to the picture before At is called, so one that lies partly or wholly
// outside counts only what exists, down to 0. The right and bottom edges are not part of it.
int CountNear(const Picture& p, const RECT& rc, uint32_t color, int tolerance) {
    int n = 0;
    for (int y = std::max<LONG>(0, rc.top); y < std::min<LONG>(p.Height(), rc.bottom); ++y)
        for (int x = std::max<LONG>(0, rc.left); x < std::min<LONG>(p.Width(), rc.right); ++x)
            if (Near(p.At(x, y), color, tolerance)) ++n;
    return n;
}

// A pixel of a PNG of the shipped skin, straight ARGB.
uint32_t SkinPixel(const std::string& file, int x, int y) {
    // The PNG is decoded anew at each call, and the Picture below frees it on return. The point
    // must lie within the image.
    cairo_surface_t* s = cairo_image_surface_create_from_png((std::string(JOV_SKIN_DIR) + "/" + file).c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << file;
    Picture p(s);
    return p.At(x, y);
}

// file='...' source='l,t,r,b' dest='l,t,r,b' of an image description.
struct ImageRef {
    std::string file;
    RECT source{};
    RECT dest{};
};
// Finds the parts by their quoted values, in whatever order they stand. A part that is missing
// stays empty: no file name, or a rectangle of zeros. A caller that walks over the source
// therefore needs a description that spells it out.
ImageRef ParseRef(const std::wstring& description) {
    std::string d = Narrow(description);
    ImageRef r;
    std::smatch m;
    if (std::regex_search(d, m, std::regex("file='([^']*)'"))) r.file = m[1];
    if (std::regex_search(d, m, std::regex("source='([^']*)'"))) r.source = CControlUI::ParseRect(Wide(m[1]).c_str());
    if (std::regex_search(d, m, std::regex("dest='([^']*)'"))) r.dest = CControlUI::ParseRect(Wide(m[1]).c_str());
    return r;
}

// Where an image drawn one to one puts the image's pixel (ox, oy) of its
// source, and that pixel in the skin's PNG.
struct ImagePoint {
    int x, y;
    uint32_t expected;
};
// Holds only where source and dest are of one size. For a control at 340,0 with source starting at
// 30,0 and dest at 0,0, the offset 15,13 gives the window's pixel 355,13 and the PNG's pixel
// 45,13.
ImagePoint ImageAt(CControlUI* c, const wchar_t* attr, int ox, int oy) {
    ImageRef ref = ParseRef(c->GetAttribute(attr).str());
    const RECT& rc = c->GetPos();
    return {rc.left + ref.dest.left + ox, rc.top + ref.dest.top + oy,
            SkinPixel(ref.file, ref.source.left + ox, ref.source.top + oy)};
}

// Keeps one loaded skin for a test. Load comes first; after that controls may be changed through
// Find and drawn as often as needed, each picture showing the state of that moment.
class SkinDrawing : public ::testing::Test {
protected:
    void Load(const Options& options) {
        std::string error;
        // A fatal failure in a helper leaves only the helper, so the calling test runs on and has
        // to check the controls it looks up.
        ASSERT_TRUE(preview.Load(options, error)) << error;
    }
    void LoadShipped(const std::wstring& xml) { Load(Options{Wide(JOV_SKIN_DIR), xml, L"en"}); }
    // Renders anew at each call. The Picture takes over the returned surface, so earlier pictures
    // stay as they were and can be compared with later ones.
    std::unique_ptr<Picture> Draw() { return std::make_unique<Picture>(preview.Render()); }
    // A name that is not found is reported, but null is still returned, so callers check the
    // pointer before they use it.
    CControlUI* Find(const wchar_t* name) {
        CControlUI* c = preview.Find(name);
        EXPECT_NE(c, nullptr) << Narrow(name);
        return c;
    }
    // The preview still exists at this point; it is destroyed with the fixture, after TearDown.
    void TearDown() override { CPaintManagerUI::Term(); }

    Preview preview;
};

// ---- the shipped windows --------------------------------------------------------------

enum class Kind { Bk, Image, Text };
// The kind decides how strict the check is: Bk compares one pixel exactly, Image one pixel within
// 12 per channel, and Text counts pixels close to the text colour. Text does not read the offsets.
struct Check {
    const wchar_t* control;
    Kind kind;
    int ox = 0, oy = 0;  // Bk: a point of the control; Image: a pixel of its normal image's source
};
struct WindowCase {
    const char* picture;
    const wchar_t* xml;
    std::vector<Check> checks;
};

TEST_F(SkinDrawing, ShippedWindowsShowTheirColoursImagesAndTexts) {
    // A Bk point must lie where no child, image or text covers the control, because the pixel has
    // to equal the background colour exactly.
    const std::vector<WindowCase> cases = {
        {"login", L"SkinXml/VYLLogin/LoginWindow.xml",
         {{L"titlebar", Kind::Bk, 200, 2}, {L"loginContainer", Kind::Bk, 5, 485},
          {L"closebtn", Kind::Image, 15, 13}, {L"keeplogin", Kind::Image, 7, 7}, {L"nicknamelab", Kind::Text},
          {L"loginbtn", Kind::Text}, {L"registerbtn", Kind::Text}}},
        {"register", L"SkinXml/VYLLogin/RegisterWindow.xml",
         {{L"titlebar", Kind::Bk, 200, 2}, {L"closebtn", Kind::Image, 15, 13}, {L"titlelab", Kind::Text},
          {L"passwordlab", Kind::Text}}},
        {"main", L"SkinXml/GamesMainWindow/GamesManagerWindow.xml",
         {{L"windowhead", Kind::Bk, 600, 3}, {L"closebtn", Kind::Image, 15, 13}, {L"apptitle", Kind::Text}}},
        {"messagebox", L"SkinXml/VYLMessageBox/MessageBoxWindow.xml",
         {{L"titlebar", Kind::Bk, 100, 2}, {L"separator", Kind::Bk, 100, 0}, {L"closebtn", Kind::Image, 15, 13},
          {L"okonebtn", Kind::Text}}},
        {"settings", L"SkinXml/UsersSettingManager/SettingWindow.xml",
         {{L"titlebar", Kind::Bk, 300, 2}, {L"leftcolumn", Kind::Bk, 5, 400}, {L"textTitle", Kind::Text},
          {L"labelStartup", Kind::Text}}},
        {"install", L"SkinXml/Setup/InstallMain.xml",
         {{L"installdirtext", Kind::Bk, 300, 2}, {L"closebtn", Kind::Image, 15, 13}, {L"installbtn", Kind::Text},
          {L"changedirbtn", Kind::Text}}},
        {"update", L"SkinXml/VYLUpdate/UpdateWindow.xml",
         {{L"titlebar", Kind::Bk, 300, 2}, {L"closebtn", Kind::Image, 15, 13}, {L"textTitle", Kind::Text},
          {L"versionlb", Kind::Text}}},
        {"uninstall", L"SkinXml/Setup/UninstallMain.xml",
         {{L"titlebar", Kind::Bk, 300, 2}, {L"closebtn", Kind::Image, 15, 13}, {L"textcount", Kind::Text},
          {L"uninstallbtn", Kind::Text}}},
    };
    for (const auto& window : cases) {
        SCOPED_TRACE(window.picture);
        // Each window gets a preview of its own instead of the fixture's, so nothing of one skin
        // carries over into the next.
        Preview fresh;
        std::string error;
        ASSERT_TRUE(fresh.Load(Options{Wide(JOV_SKIN_DIR), window.xml, L"en"}, error)) << error;
        Picture picture(fresh.Render());
        picture.Save("skin-" + std::string(window.picture));
        for (const Check& check : window.checks) {
            SCOPED_TRACE(Narrow(check.control));
            CControlUI* c = fresh.Find(check.control);
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->IsVisible());
            const RECT& rc = c->GetPos();
            switch (check.kind) {
                case Kind::Bk:
                    EXPECT_EQ(Hex(picture.At(rc.left + check.ox, rc.top + check.oy)), Hex(c->GetBkColor()));
                    break;
                case Kind::Image: {
                    // An option that is already selected when loaded shows its selected image, so
                    // the expected pixel has to come from that one. For other controls the cast
                    // gives null and the normal image is used.
                    auto* option = dynamic_cast<COptionUI*>(c);
                    ImagePoint p = ImageAt(c, option && option->IsSelected() ? L"selectedimage" : L"normalimage",
                                           check.ox, check.oy);
                    // A nearly opaque pixel: what shows through is within the tolerance.
                    ASSERT_GE(p.expected >> 24, 0xF0u) << "pick an opaque pixel of the image";
                    // The window is drawn opaque while the image's pixel may have an alpha as low
                    // as 0xF0, so the alpha is raised to full before the comparison.
                    EXPECT_TRUE(Near(picture.At(p.x, p.y), p.expected | 0xFF000000u, 12))
                        << Hex(picture.At(p.x, p.y)) << " vs " << Hex(p.expected);
                    break;
                }
                case Kind::Text: {
                    // Buttons pass this cast as well, since they are labels by inheritance. A
                    // control of another kind listed as Text fails here.
                    auto* label = dynamic_cast<CLabelUI*>(c);
                    ASSERT_NE(label, nullptr);
                    EXPECT_FALSE(c->GetText().IsEmpty());
                    // Smoothed glyph edges blend with the background, so only the core of the
                    // strokes comes near the text colour. Five such pixels are enough to show that
                    // a text is there.
                    EXPECT_GE(CountNear(picture, rc, label->GetTextColor(), 40), 5)
                        << "no pixel of the text colour " << Hex(label->GetTextColor());
                    break;
                }
            }
        }
    }
}

TEST_F(SkinDrawing, ButtonStatesSwitchTheirImagesAndTextColours) {
    LoadShipped(L"SkinXml/VYLLogin/LoginWindow.xml");
    auto* close = static_cast<CButtonUI*>(Find(L"closebtn"));
    ASSERT_NE(close, nullptr);
    struct StateCase {
        const char* name;
        std::function<void()> set;
        const wchar_t* image;
    };
    // Each state names the attribute whose image must then be seen. The last one sets both flags,
    // to settle which of them decides.
    const std::vector<StateCase> states = {
        {"normal", [&] {}, L"normalimage"},
        {"hot", [&] { close->SetHot(true); }, L"hotimage"},
        {"pushed", [&] { close->SetPushed(true); }, L"pushedimage"},
        {"pushed wins over hot", [&] { close->SetHot(true), close->SetPushed(true); }, L"pushedimage"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        // The flags stay on the button between rounds, so without this reset the earlier states
        // would mix into the next one.
        close->SetHot(false);
        close->SetPushed(false);
        state.set();
        auto picture = Draw();
        // Compare the whole button: the states' images differ only in parts.
        int differing = 0;
        ImageRef ref = ParseRef(close->GetAttribute(state.image).str());
        const RECT& rc = close->GetPos();
        // Runs over the size of the source, as the image is drawn at that size: the source's pixel
        // x, y lands at the dest's corner plus x, y.
        for (int y = 0; y < ref.source.bottom - ref.source.top; ++y)
            for (int x = 0; x < ref.source.right - ref.source.left; ++x) {
                uint32_t want = SkinPixel(ref.file, ref.source.left + x, ref.source.top + y);
                // Pixels that are not fully opaque are mixed with what lies below the button, so
                // the PNG alone does not tell their colour.
                if (want >> 24 != 0xFF) continue;
                if (!Near(picture->At(rc.left + ref.dest.left + x, rc.top + ref.dest.top + y), want, 3)) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }

    // A disabled button shows its disabled image and disabled text colour.
    auto* login = static_cast<CButtonUI*>(Find(L"loginbtn"));
    ASSERT_NE(login, nullptr);
    // Must be drawn before the button is disabled: a picture shows the state at the time of
    // drawing.
    auto normal = Draw();
    login->SetEnabled(false);
    auto disabled = Draw();
    disabled->Save("login-disabled");
    const RECT& rc = login->GetPos();
    const POINT probe{rc.left + 3, (rc.top + rc.bottom) / 2};
    EXPECT_NE(Hex(normal->At(probe.x, probe.y)), Hex(disabled->At(probe.x, probe.y)));
    EXPECT_GE(CountNear(*disabled, rc, login->GetDisabledTextColor(), 30), 5);
    // The tolerance is narrower than for the disabled colour above, so that blended edges of the
    // disabled text are less likely to pass for the normal colour.
    EXPECT_EQ(CountNear(*disabled, rc, login->GetTextColor(), 10), 0);

    // A selected option shows its selected image.
    auto* keep = static_cast<COptionUI*>(Find(L"keeplogin"));
    ASSERT_NE(keep, nullptr);
    keep->Selected(true, false);
    auto selected = Draw();
    ImagePoint p = ImageAt(keep, L"selectedimage", 7, 7);
    EXPECT_TRUE(Near(selected->At(p.x, p.y), p.expected, 3)) << Hex(selected->At(p.x, p.y)) << " vs " << Hex(p.expected);
}

TEST_F(SkinDrawing, PasswordTextIsMaskedAndAFocusedEditShowsItsCaret) {
    LoadShipped(L"SkinXml/VYLLogin/LoginWindow.xml");
    auto* password = static_cast<CEditUI*>(Find(L"passwordedit"));
    auto* user = static_cast<CEditUI*>(Find(L"usernameedit"));
    ASSERT_TRUE(password && user);
    ASSERT_TRUE(password->IsPasswordMode());
    // Returns all the pixels of the edit for the given text, row by row, so that two results are
    // equal only if the whole edit looks the same. The text stays set afterwards.
    auto drawEdit = [&](CEditUI* edit, const wchar_t* text) {
        edit->SetText(text);
        auto picture = Draw();
        const RECT& rc = edit->GetPos();
        std::vector<uint32_t> pixels;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) pixels.push_back(picture->At(x, y));
        return pixels;
    };
    // Masked, texts of one length look the same; shown, they differ.
    EXPECT_EQ(drawEdit(password, L"iiiiii"), drawEdit(password, L"WWWWWW"));
    // The same number of letters, but narrow ones against wide ones: where the text is shown, the
    // two cannot look alike.
    EXPECT_NE(drawEdit(user, L"iiiiii"), drawEdit(user, L"WWWWWW"));
    // Without this, the masked comparison would also hold for an edit that draws no text at all.
    EXPECT_NE(drawEdit(password, L"iiiiii"), drawEdit(password, L""));

    // Focus: the focused image and a caret in the text colour at the caret's place.
    user->SetText(L"");
    // With the text empty, the caret stands at the start of the text area and no letter can bring
    // the text colour into the band checked below.
    auto unfocused = Draw();
    // The flag is set on the control itself, as the preview has no window that could give it the
    // focus.
    user->SetFocusedFlag(true);
    auto focused = Draw();
    focused->Save("login-focused-edit");
    const RECT& rc = user->GetPos();
    // Two columns wide, starting where the text padding ends: an edit at 40 with a padding of 10
    // gives columns 50 and 51. Four rows are left out at the top and bottom to keep clear of the
    // frame.
    const RECT caretBand{rc.left + user->GetTextPadding().left, rc.top + 4, rc.left + user->GetTextPadding().left + 2,
                         rc.bottom - 4};
    EXPECT_EQ(CountNear(*unfocused, caretBand, user->GetTextColor(), 60), 0);
    // The band held no such pixel without the focus, so those found now belong to the caret.
    EXPECT_GE(CountNear(*focused, caretBand, user->GetTextColor(), 60), 8);
}

// ---- made-up skins: exact images, layouts and texts ----------------------------------------

class MadeUpSkin : public SkinDrawing {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() / ("jov-render-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // 12x12: a 4 pixel red frame around a blue centre.
        Png("nine.png", 12, 12, [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 1);
            cairo_rectangle(cr, 4, 4, 4, 4);
            cairo_fill(cr);
        });
        Png("white.png", 4, 4, [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
        });
        // Left half the mask colour (green), right half white.
        Png("masked.png", 8, 4, [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 1, 0);
            cairo_rectangle(cr, 0, 0, 4, 4);
            cairo_fill(cr);
        });
    }
    void TearDown() override {
        SkinDrawing::TearDown();
        // With an error code, a folder that cannot be removed does not throw, and the test's
        // result stays as it is.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Paints a new image and writes it into the test's folder. The surface starts fully
    // transparent, so whatever paint leaves out remains so. The context is valid only during the
    // call.
    void Png(const std::string& name, int w, int h, const std::function<void(cairo_t*)>& paint) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(s, (dir / name).c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
    void LoadXml(const std::string& body) {
        // Wraps the controls into a window of 200 by 200 with a black root, so a probe of
        // 0xFF000000 means that nothing was drawn there. The stream is a temporary that closes at
        // the end of the statement, so the file is complete when Load reads it.
        std::ofstream(dir / "w.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<Window size=\"200,200\"><Font id=\"0\" name=\"Sans\" size=\"14\"/>"
                                        "<VerticalLayout name=\"root\" bkcolor=\"#FF000000\">"
                                     << body << "</VerticalLayout></Window>";
        Load(Options{dir.wstring(), L"w.xml", L""});
    }
    fs::path dir;
};

TEST_F(MadeUpSkin, ImagesFollowSourceDestCornerFadeAndMask) {
    LoadXml(R"(<Control float="true" pos="10,10,110,70" bkimage="file='nine.png' corner='4,4,4,4'"/>)"
            R"(<Control float="true" pos="120,10,160,50" bkimage="file='white.png' dest='10,10,20,20'"/>)"
            R"(<Control float="true" pos="120,60,160,70" bkimage="file='white.png' fade='128'"/>)"
            R"(<Control float="true" pos="10,80,50,90" bkimage="file='masked.png' mask='#FF00FF00'"/>)"
            R"(<Control float="true" pos="60,80,100,90" bkimage="file='nine.png' source='4,4,8,8'"/>)"
            R"(<Control float="true" pos="120,80,160,90" bkimage="white.png"/>)"
            R"(<Control float="true" pos="10,100,50,110" bkimage="file='missing.png'"/>)");
    auto p = Draw();
    p->Save("madeup-images");
    struct Probe {
        const char* what;
        int x, y;
        uint32_t color;
    };
    // The positions follow from the skin above. The 4 pixel corners put the top edge in rows 10 to
    // 13, so row 12 is red and row 15 blue. The dest of the second control covers columns 130 to
    // 139. White at 128 of 255 over black gives 0x80. The masked image is stretched from 8 to 40
    // pixels, so its green half ends at column 30.
    const Probe probes[] = {
        {"nine-slice corner", 11, 11, 0xFFFF0000},      {"nine-slice corner far", 108, 68, 0xFFFF0000},
        {"top edge keeps its height", 60, 12, 0xFFFF0000}, {"top edge ends", 60, 15, 0xFF0000FF},
        {"centre stretches", 60, 40, 0xFF0000FF},       {"left edge keeps its width", 12, 40, 0xFFFF0000},
        {"outside dest", 125, 15, 0xFF000000},          {"inside dest", 135, 25, 0xFFFFFFFF},
        {"after dest", 145, 35, 0xFF000000},            {"fade halves", 140, 65, 0xFF808080},
        {"mask colour is transparent", 15, 85, 0xFF000000}, {"unmasked", 45, 85, 0xFFFFFFFF},
        {"source part only", 80, 85, 0xFF0000FF},       {"plain file name fills", 140, 85, 0xFFFFFFFF},
        {"missing image draws nothing", 30, 105, 0xFF000000},
    };
    for (const auto& probe : probes)
        EXPECT_TRUE(Near(p->At(probe.x, probe.y), probe.color, 2))
            << probe.what << ": " << Hex(p->At(probe.x, probe.y)) << " vs " << Hex(probe.color);
}

// Pictures the program downloads (a head picture, a game's icon) are named
// by their path on disk, not by a name in the skin.
TEST_F(MadeUpSkin, ImagesNamedByAPathOnDiskAreDrawnAndReadAgainOnceTheFileChanges) {
    // A folder whose name holds what an image description would parse.
    const fs::path folder = dir / "down=loads 'x'";
    fs::create_directories(folder);
    // Writes an image of 6 by 6 pixels in one colour and replaces whatever file the path held
    // before. A failed write leaves only the lambda.
    auto solid = [&](const fs::path& path, double r, double g, double b) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 6);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    };
    const fs::path picture = folder / "userpicture.png", icon = folder / "icon.png";
    solid(picture, 1, 0, 0);
    solid(icon, 0, 1, 0);
    // Opening a pipe for reading waits for a writer, and there is none here, so an attempt to load
    // it like a picture would hang the test instead of failing it.
    const fs::path fifo = folder / "pipe.png", missing = folder / "missing.png", notImage = folder / "text.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(notImage) << "not a picture";
    // Escapes only the apostrophe and the ampersand. That is enough as long as the paths hold no
    // double quote, which would end the attribute, and no opening angle bracket.
    auto xmlText = [](const fs::path& p) {  // an XML attribute value
        std::string out;
        for (char c : p.string()) out += c == '\'' ? std::string("&apos;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        return out;
    };
    LoadXml(R"(<Control name="picture" float="true" pos="10,10,50,50" bkimage=")" + xmlText(picture) + R"("/>)" +
            R"(<Control float="true" pos="60,10,100,50" bkimage="file=')" + xmlText(dir / "nine.png") + R"(' dest='10,10,30,30'"/>)" +
            R"(<Control float="true" pos="110,10,150,50" bkimage=")" + xmlText(fifo) + R"("/>)" +
            R"(<Control float="true" pos="10,60,50,100" bkimage=")" + xmlText(missing) + R"("/>)" +
            R"(<Control float="true" pos="60,60,100,100" bkimage=")" + xmlText(notImage) + R"("/>)" +
            R"(<Control float="true" pos="110,60,150,100" bkimage=")" + xmlText(icon) + R"("/>)");
    struct Probe {
        const char* what;
        int x, y;
        uint32_t color;
    };
    // Draws the loaded skin again without reading the XML anew, so a changed result can only come
    // from the files on disk. The parameter picture is the name for the saved PNG and hides the
    // path of that name.
    auto check = [&](const char* picture, std::initializer_list<Probe> probes) {
        auto p = Draw();
        p->Save(picture);
        for (const auto& probe : probes)
            EXPECT_TRUE(Near(p->At(probe.x, probe.y), probe.color, 2))
                << picture << ", " << probe.what << ": " << Hex(p->At(probe.x, probe.y)) << " vs " << Hex(probe.color);
    };
    // The second control starts at 60,10 and its dest at 10,10 within it, so the image begins at
    // 70,20. The point 65,15 lies before that, while 72,20 falls on the red frame.
    check("madeup-disk-images", {{"a plain path fills the control", 30, 30, 0xFFFF0000},
                                 {"a path in file='' keeps its dest", 65, 15, 0xFF000000},
                                 {"inside dest", 72, 20, 0xFFFF0000},
                                 {"a pipe is not read", 130, 30, 0xFF000000},
                                 {"a missing file draws nothing", 30, 80, 0xFF000000},
                                 {"a file that is no image draws nothing", 80, 80, 0xFF000000},
                                 {"a second picture", 130, 80, 0xFF00FF00}});

    // Downloaded again: a new file renamed over the old one, as the
    // downloads are written; and one written in place.
    solid(folder / "userpicture.png.part", 0, 0, 1);
    // The path now leads to a different file. Its time is not moved by hand, unlike that of the
    // icon below.
    fs::rename(folder / "userpicture.png.part", picture);
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 6);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        // The same size as before, a later time.
        const auto before = fs::last_write_time(icon);
        ASSERT_EQ(cairo_surface_write_to_png(s, icon.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
        // Two writes in quick succession could carry the same time. Moving it on by a full second
        // makes the change visible however coarse the file system's clock is.
        fs::last_write_time(icon, before + std::chrono::seconds(1));
    }
    // The file that was missing arrives.
    solid(missing, 1, 1, 0);
    // The third probe shows that a failed load is not remembered for good: the path drew nothing
    // in the first round and is yellow now.
    check("madeup-disk-images-changed", {{"the renamed picture", 30, 30, 0xFF0000FF},
                                         {"the picture written in place", 130, 80, 0xFFFFFFFF},
                                         {"the file that arrived", 30, 80, 0xFFFFFF00}});
    // Gone again: nothing is drawn from what was kept of it.
    fs::remove(picture);
    check("madeup-disk-images-removed", {{"a removed picture", 30, 30, 0xFF000000}});
}

TEST_F(MadeUpSkin, ColoursBordersProgressTabsAndLists) {
    LoadXml(R"(<Control float="true" pos="10,10,60,110" bkcolor="#FFFF0000" bkcolor2="#FF0000FF"/>)"
            R"(<Control float="true" pos="70,10,130,50" bkcolor="#FFFFFFFF" bordersize="2" bordercolor="#FF00FF00"/>)"
            R"(<Control float="true" pos="140,10,190,50" bkcolor="#FFFFFFFF" bordersize="0,0,0,3" bordercolor="#FF00FF00"/>)"
            R"(<Progress name="bar" float="true" pos="70,60,170,70" bkcolor="#FF202020" foreimage="white.png" value="25"/>)"
            R"(<Progress name="colourbar" float="true" pos="10,190,110,196" bkcolor="#FF3A3A3A" forecolor="#FFDE3F05" borderround="3,3" value="40"/>)"
            R"(<TabLayout name="tabs" float="true" pos="70,80,110,120" selectedid="1">)"
            R"(<Control bkcolor="#FFFF0000"/><Control bkcolor="#FF00FF00"/></TabLayout>)"
            R"(<List name="list" float="true" pos="120,80,190,140" itembkcolor="#FF101010" itemselectedbkcolor="#FF3050F0" itemtextcolor="#FFFFFFFF">)"
            R"(<ListLabelElement height="20" text="one"/><ListLabelElement height="20" text="two"/></List>)"
            R"(<VerticalLayout float="true" pos="10,150,50,170"><Control height="40" bkcolor="#FFFF0000"/></VerticalLayout>)");
    // The list interface is not reached by a plain downcast from the control, so the cast is made
    // at run time. It also turns a control that was not found into null for the check below.
    auto* list = dynamic_cast<IListOwnerUI*>(Find(L"list"));
    ASSERT_NE(list, nullptr);
    // Only the second row is selected, so the first one still shows the ordinary item colour.
    list->SelectItem(1, false, false);
    auto p = Draw();
    p->Save("madeup-colours");
    // Sampled close to the two ends, where one colour outweighs the other. Only that channel is
    // checked against a wide limit, as the exact mix depends on the row.
    uint32_t top = p->At(35, 11), bottom = p->At(35, 108);
    EXPECT_GT((top >> 16) & 0xFF, 200u) << Hex(top);   // starts red
    EXPECT_GT(bottom & 0xFF, 200u) << Hex(bottom);      // ends blue
    // The border is 2 pixels wide and lies inside the control, so it covers column 70, the
    // control's first.
    EXPECT_EQ(Hex(p->At(70, 30)), "#FF00FF00");         // border
    EXPECT_EQ(Hex(p->At(100, 30)), "#FFFFFFFF");        // inside the border
    // Of the four border widths only the last, the bottom one, is set. Its 3 pixels fill rows 47
    // to 49.
    EXPECT_EQ(Hex(p->At(165, 48)), "#FF00FF00");        // bottom-only border
    EXPECT_EQ(Hex(p->At(140, 30)), "#FFFFFFFF");        // ... and no left one
    // The bar runs from 70 to 170, so a value of 25 ends the done part at 95, between the two
    // probes.
    EXPECT_EQ(Hex(p->At(80, 65)), "#FFFFFFFF");         // progress: done part
    EXPECT_EQ(Hex(p->At(120, 65)), "#FF202020");        // ... the rest
    // Here 40 of 100 pixels are done, which puts the end at 50, again between the probes at 30 and
    // 70.
    EXPECT_EQ(Hex(p->At(30, 193)), "#FFDE3F05");        // a bar without a fore image: its fore colour
    EXPECT_EQ(Hex(p->At(70, 193)), "#FF3A3A3A");        // ... up to its value
    EXPECT_EQ(Hex(p->At(90, 100)), "#FF00FF00");        // only the selected page
    RECT first = static_cast<CControlUI*>(static_cast<CListUI*>(Find(L"list")))->GetPos();
    // Two pixels in from the right edge, to stay clear of the short texts. The rows are 20 high,
    // so an offset of 2 meets the first and 22 the second.
    EXPECT_EQ(Hex(p->At(first.right - 2, first.top + 2)), "#FF101010");
    EXPECT_EQ(Hex(p->At(first.right - 2, first.top + 22)), "#FF3050F0");
    EXPECT_GE(CountNear(*p, RECT{first.left, first.top, first.right, first.top + 40}, 0xFFFFFFFF, 40), 5);
    // The child would reach from 150 to 190, but its container ends at 170.
    EXPECT_EQ(Hex(p->At(30, 160)), "#FFFF0000");  // a child larger than its container...
    EXPECT_EQ(Hex(p->At(30, 180)), "#FF000000");  // ... is cut at the container's edge

    // State changes draw anew.
    static_cast<CProgressUI*>(Find(L"bar"))->SetValue(100);
    static_cast<CTabLayoutUI*>(Find(L"tabs"))->SelectItem(0, false);
    auto q = Draw();
    // Column 165 lay in the undone part while the value was 25, so the new value must have been
    // drawn.
    EXPECT_EQ(Hex(q->At(165, 65)), "#FFFFFFFF");
    EXPECT_EQ(Hex(q->At(90, 100)), "#FFFF0000");
}

TEST_F(MadeUpSkin, TextStaysInsideItsRectangle) {
    LoadXml(R"(<Label name="ellipsis" float="true" pos="10,10,80,30" textcolor="#FFFFFFFF" endellipsis="true" text="A long label that cannot fit"/>)"
            R"(<Label name="cut" float="true" pos="10,40,80,60" textcolor="#FFFFFFFF" text="A long label that cannot fit"/>)"
            R"(<Label name="wrap" float="true" pos="10,70,80,130" textcolor="#FFFFFFFF" multiline="true" valign="top" text="A long label that wraps"/>)"
            R"(<Label name="centre" float="true" pos="10,140,100,160" textcolor="#FFFFFFFF" align="center" text="ab"/>)"
            R"(<Label name="right" float="true" pos="10,170,100,190" textcolor="#FFFFFFFF" align="right" text="ab"/>)");
    auto p = Draw();
    p->Save("madeup-text");
    // Gives the first and last column with a near white pixel in the rectangle's rows, or -1 for
    // both if there is none. It searches the full width of the picture, so text that runs out at
    // the sides is found too. That is why the labels stand below each other and share no rows.
    auto columns = [&](const RECT& rc) {
        int first = -1, last = -1;
        for (int x = 0; x < p->Width(); ++x)
            for (int y = rc.top; y < rc.bottom; ++y)
                if (Near(p->At(x, y), 0xFFFFFFFF, 100)) {
                    if (first < 0) first = x;
                    last = x;
                    // One hit is enough for a column, so the search goes on with the next one.
                    break;
                }
        return std::pair{first, last};
    };
    RECT ellipsis = Find(L"ellipsis")->GetPos();
    auto [e0, e1] = columns(ellipsis);
    EXPECT_GE(e0, ellipsis.left);
    EXPECT_LT(e1, ellipsis.right);
    // The line must use the room it has: its last pixel has to be among the 15 columns before the
    // right edge.
    EXPECT_GT(e1, ellipsis.right - 16) << "the ellipsis ends the line";
    // Nothing of a line is drawn past its rectangle, even without an ellipsis.
    RECT cut = Find(L"cut")->GetPos();
    EXPECT_LT(columns(cut).second, cut.right);
    // Multi-line text goes on below its first line.
    RECT wrap = Find(L"wrap")->GetPos();
    // Starts 20 pixels down to leave out the first line, so the pixels counted come from the
    // wrapped ones.
    EXPECT_GE(CountNear(*p, RECT{wrap.left, wrap.top + 20, wrap.right, wrap.bottom}, 0xFFFFFFFF, 60), 5);
    // Alignment: centred text is balanced, right text ends at the edge.
    RECT centre = Find(L"centre")->GetPos();
    auto [c0, c1] = columns(centre);
    // Compares the free space on both sides. In a label from 10 to 100, text in columns 48 to 61
    // leaves 38 on the left and 100 - 1 - 61 = 38 on the right. A few pixels are allowed for the
    // shape of the letters.
    EXPECT_NEAR((c0 - centre.left) - (centre.right - 1 - c1), 0, 3);
    RECT right = Find(L"right")->GetPos();
    EXPECT_GT(columns(right).second, right.right - 4);
}

TEST_F(MadeUpSkin, RenderDrawsOnlyThePartAskedAndNothingWithoutACairoContext) {
    LoadXml(R"(<Control float="true" pos="0,0,200,200" bkcolor="#FFFFFFFF"/>)");
    // A surface of the test's own starts transparent, so parts that were not drawn can be told
    // from drawn ones by their alpha.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t* cr = cairo_create(s);
    HDC dc = CreateDCForCairo(cr);
    preview.Manager().Render(dc, RECT{0, 0, 100, 200});
    // The device context was made from the cairo context, so it goes first. The surface stays
    // alive for the Picture below, which then frees it.
    DeleteDC(dc);
    cairo_destroy(cr);
    Picture p(s);
    EXPECT_EQ(Hex(p.At(50, 100)), "#FFFFFFFF");
    // The control covers the whole window, so an alpha of 0 here is due to the rectangle passed to
    // Render.
    EXPECT_EQ(p.At(150, 100) >> 24, 0u);
    // No device context, or one with nothing behind it: nothing happens.
    preview.Manager().Render(nullptr, RECT{0, 0, 200, 200});
    // False because there is no window at all. The headless window further down gets true,
    // although nothing is drawn there either.
    EXPECT_FALSE(preview.Manager().PaintWindow());  // no window
}

// A window without a display: WM_PAINT is answered and draws nothing, and
// repaint requests of changing controls are harmless.
class HeadlessWindow : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return L"JovRenderHeadless"; }
    // Returns the skin's XML itself in place of a file name, so the window needs no file on disk.
    CDuiString GetSkinFile() override {
        return L"<Window size=\"120,80\"><VerticalLayout bkcolor=\"#FF202020\">"
               L"<Label name=\"l\" text=\"a\"/></VerticalLayout></Window>";
    }
};

TEST(SkinDrawingHeadless, WindowPaintWithoutADisplayDrawsNothing) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display. With a real one the window could be
    // painted, and the test would prove nothing.
    if ((display && *display) || (wayland && *wayland)) GTEST_SKIP() << "a display is present";
    HeadlessWindow w;
    HWND hwnd = w.Create(nullptr, L"Headless", WS_POPUP, 0);
    ASSERT_NE(hwnd, nullptr);
    CPaintManagerUI* pm = w.GetPaintManager();
    pm->FindControl(L"l")->SetText(L"b");  // invalidates its rectangle
    // Hiding the label asks for a second repaint, this time through a change of visibility instead
    // of text.
    pm->FindControl(L"l")->SetVisible(false);
    pm->Invalidate();
    // Sent directly, so the window procedure answers before the call returns; 0 is the usual
    // answer to a handled WM_PAINT.
    EXPECT_EQ(::SendMessageW(hwnd, WM_PAINT, 0, 0), 0);
    EXPECT_TRUE(pm->PaintWindow());  // a paint that draws nothing
    ::DestroyWindow(hwnd);
}

}  // namespace
