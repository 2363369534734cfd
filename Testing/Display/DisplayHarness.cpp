// The window tests' view of the X server: screenshots, windows by title,
// pixels of skin images, XTest input through xdotool and the display check.
#include "Screenshot.h"
#include "SkinImage.h"
#include "VirtualDisplay.h"
#include "WaitFor.h"
#include "XScreen.h"
#include "XTestInput.h"

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// Xlib last: its macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Gives window tests a way to look at an X display and act on it. XScreen holds one Xlib
// connection, finds viewable windows by title and copies areas of the root window into Screenshot
// objects, whose pixels can be compared with those SkinImage decodes from PNGs through cairo.
// XTestInput does not use that connection: each action runs one xdotool process and waits for its
// exit. WaitUntil polls for effects that arrive later, and VirtualDisplay::Check decides
// beforehand whether there is a display to work with. Without a connection, XScreen's queries
// return empty results instead of failing.
extern char** environ;

namespace jov::testing {

namespace {

// Straight RGBA from a cairo ARGB32 surface (premultiplied).
std::vector<Rgba> FromCairo(cairo_surface_t* surface) {
    // Drawing that cairo still holds back must reach the memory before it is read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // A row may be padded, so rows are found by the stride in bytes and not by w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<Rgba> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = row[x];
            const unsigned a = v >> 24;
            Rgba p{0, 0, 0, static_cast<uint8_t>(a)};
            // A fully transparent pixel has no colour to recover and would divide by zero, so it
            // stays 0, 0, 0, 0.
            if (a) {
                // Undoes the premultiplication, rounding to the nearest value: alpha 128 with a
                // stored red of 64 gives (64 * 255 + 64) / 128 = 128. The cap at 255 stops a
                // channel stored larger than its alpha from wrapping in the cast.
                p.r = static_cast<uint8_t>(std::min(255u, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
                p.g = static_cast<uint8_t>(std::min(255u, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
                p.b = static_cast<uint8_t>(std::min(255u, ((v & 0xFF) * 255 + a / 2) / a));
            }
            out[static_cast<size_t>(y) * w + x] = p;
        }
    }
    return out;
}

// The read position in a PNG held in memory. The string is borrowed, so it must outlive the
// decoding.
struct ByteReader {
    const std::string* bytes;
    size_t at = 0;
};

// Cairo calls this repeatedly while it decodes, and each call continues where the last one
// stopped. It must deliver exactly the length asked for, so a request past the end is an error and
// a truncated PNG fails to load.
cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (reader->at + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes->data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// ---- Screenshot ------------------------------------------------------------------------------

Rgba Screenshot::Pixel(int x, int y) const {
    // The bounds are tested before the index is made, as a negative x would otherwise land in the
    // row above. The last test covers a shot given a rectangle but no pixels.
    if (x < 0 || y < 0 || x >= m_rect.width || y >= m_rect.height || m_pixels.empty()) return {0, 0, 0, 0};
    return m_pixels[static_cast<size_t>(y) * m_rect.width + x];
}

std::string Screenshot::Folder() {
    // The environment is read at each call and wins over the compiled-in folder; a variable set to
    // nothing counts as unset.
    if (const char* dir = std::getenv("JOV_SCREENSHOT_DIR"); dir && *dir) return dir;
    return JOV_SCREENSHOT_DIR;
}

std::string Screenshot::Save(const std::string& name) const {
    if (m_pixels.empty()) return {};
    std::error_code error;
    // The error code overload keeps a failure from throwing. A folder that could not be made shows
    // up below, when the PNG cannot be written.
    std::filesystem::create_directories(Folder(), error);
    // The size comes from the rectangle, so the pixel vector must hold width * height entries, row
    // by row.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_rect.width, m_rect.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < m_rect.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < m_rect.width; ++x) {
            const Rgba& p = m_pixels[static_cast<size_t>(y) * m_rect.width + x];
            // RGB24 still takes 32 bits a pixel, with the top byte unused, so alpha is not saved.
            row[x] = (0xFFu << 24) | (p.r << 16) | (p.g << 8) | p.b;
        }
    }
    // Cairo has to be told that the memory was written behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    const std::string path = Folder() + "/" + name + ".png";
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok ? path : std::string();
}

// ---- SkinImage -------------------------------------------------------------------------------

SkinImage SkinImage::FromFile(const std::string& path) {
    SkinImage image;
    // On failure cairo returns a surface in an error state, not null. That is why the status is
    // checked, and why the surface is destroyed on both paths.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.m_width = cairo_image_surface_get_width(surface);
        image.m_height = cairo_image_surface_get_height(surface);
        image.m_pixels = FromCairo(surface);
    }
    cairo_surface_destroy(surface);
    return image;
}

SkinImage SkinImage::FromBytes(const std::string& bytes) {
    SkinImage image;
    ByteReader reader{&bytes};
    // The whole stream is read before this returns, so a reader on the stack is enough.
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.m_width = cairo_image_surface_get_width(surface);
        image.m_height = cairo_image_surface_get_height(surface);
        image.m_pixels = FromCairo(surface);
    }
    cairo_surface_destroy(surface);
    return image;
}

Rgba SkinImage::Pixel(int x, int y) const {
    // An image that did not load has size 0 x 0, so every position is outside it and the empty
    // vector is not indexed.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return {0, 0, 0, 0};
    return m_pixels[static_cast<size_t>(y) * m_width + x];
}

// ---- XScreen ---------------------------------------------------------------------------------

XScreen::XScreen() : m_display(XOpenDisplay(nullptr)) {}

XScreen::~XScreen() {
    if (m_display) XCloseDisplay(m_display);
}

ScreenRect XScreen::Bounds() const {
    if (!m_display) return {};
    const int screen = DefaultScreen(m_display);
    return {0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

namespace {

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME when that is missing, empty
// or of another type. An empty result means no title was found.
std::string TitleOf(Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so at most 4096 bytes of a title are read.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Format 8 means that count is in bytes, as assign needs. The data is freed even when the
        // type does not fit.
        if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Top-level windows are the root's children, or (under a window manager
// that frames them) the frames' children: two levels are searched.
std::optional<Window> Search(Display* display, Window parent, const std::string& title, int depth) {
    // depth is the number of further levels below parent's children: with 1, the children and
    // grandchildren are searched. A window's own title is tried before its children's.
    Window root = 0, ignored = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &ignored, &children, &count)) return {};
    std::optional<Window> found;
    // XQueryTree lists the children from bottom to top, hence the backward walk. Testing i before
    // the decrement makes the unsigned count end correctly, also at 0.
    for (unsigned i = count; i-- > 0 && !found;) {  // topmost first
        XWindowAttributes attributes;
        // A window that is not viewable is passed over together with everything inside it.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (TitleOf(display, children[i]) == title)
            found = children[i];
        else if (depth > 0)
            found = Search(display, children[i], title, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

namespace {

// A window of another program may go while it is looked at; Xlib's default
// handler would end this process for that. The errors of the looks in the
// scope are dropped, and the handler before is restored.
class DroppedXErrors {
public:
    // Xlib has one error handler for the whole process, so errors on other connections are dropped
    // too while this object lives.
    explicit DroppedXErrors(Display* display) : m_display(display), m_before(XSetErrorHandler(&Drop)) {}
    ~DroppedXErrors() {
        // Errors arrive later than the requests that caused them. The round trip brings them in
        // while Drop is still installed; without it they would reach the restored handler.
        XSync(m_display, False);
        XSetErrorHandler(m_before);
    }
    DroppedXErrors(const DroppedXErrors&) = delete;
    DroppedXErrors& operator=(const DroppedXErrors&) = delete;

private:
    static int Drop(Display*, XErrorEvent*) { return 0; }
    Display* m_display;
    XErrorHandler m_before;
};

}  // namespace

// Lists the viewable windows that have a title, topmost first, with their places on the screen. A
// titled child of the root is taken as it is; one without a title is treated as a possible frame
// and looked into one level deep.
std::vector<std::pair<std::string, ScreenRect>> XScreen::Windows() const {
    std::vector<std::pair<std::string, ScreenRect>> found;
    if (!m_display) return found;
    // Errors of earlier requests are brought in before the handler is changed, so they still reach
    // the handler they belong to.
    XSync(m_display, False);
    const DroppedXErrors dropped(m_display);
    const Window root = DefaultRootWindow(m_display);
    Window ignoredRoot = 0, ignored = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, root, &ignoredRoot, &ignored, &children, &count)) return found;
    for (unsigned i = count; i-- > 0;) {  // topmost first
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        std::string title = TitleOf(m_display, children[i]);
        Window window = children[i];
        // Under a window manager the client's window is a child of its frame.
        if (title.empty()) {
            Window frameRoot = 0, parent = 0, *inner = nullptr;
            unsigned innerCount = 0;
            if (XQueryTree(m_display, children[i], &frameRoot, &parent, &inner, &innerCount)) {
                // The first viewable child with a title stands for the frame, and its title ends
                // the loop.
                for (unsigned j = 0; j < innerCount && title.empty(); ++j) {
                    XWindowAttributes innerAttributes;
                    if (XGetWindowAttributes(m_display, inner[j], &innerAttributes) &&
                        innerAttributes.map_state == IsViewable && !(title = TitleOf(m_display, inner[j])).empty())
                        window = inner[j];
                }
                if (inner) XFree(inner);
            }
        }
        if (title.empty()) continue;
        // window may now be the inner one, so its own size is needed instead of the frame's.
        XGetWindowAttributes(m_display, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        // A window's x and y attributes are relative to its parent, which may be a frame.
        // Translating its corner (0, 0) to the root gives the screen position.
        XTranslateCoordinates(m_display, window, root, 0, 0, &x, &y, &child);
        found.emplace_back(title, ScreenRect{x, y, attributes.width, attributes.height});
    }
    if (children) XFree(children);
    return found;
}

// Finds the topmost viewable window whose title equals the text exactly. The rectangle is its
// inside, without the X border, so a Screenshot of it has the window's own coordinates.
std::optional<ScreenRect> XScreen::FindWindow(const std::string& title) const {
    if (!m_display) return {};
    XSync(m_display, False);
    const DroppedXErrors dropped(m_display);
    const Window root = DefaultRootWindow(m_display);
    const std::optional<Window> window = Search(m_display, root, title, 1);
    if (!window) return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, *window, &attributes)) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, *window, root, 0, 0, &x, &y, &child);
    return ScreenRect{x, y, attributes.width, attributes.height};
}

std::optional<std::pair<int, int>> XScreen::Pointer() const {
    if (!m_display) return {};
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The query also fails when the pointer is on another screen of the display, and the result is
    // then empty.
    if (!XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &x, &y, &wx, &wy, &mask)) return {};
    return std::make_pair(x, y);
}

Screenshot XScreen::Capture(ScreenRect rect) const {
    if (!m_display) return {};
    const ScreenRect bounds = Bounds();
    // XGetImage fails for an area that leaves the screen, so the rectangle is cut to it. With x =
    // -10 and width = 50, left is 0 and right is 40, which leaves 40 columns.
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, bounds.width), bottom = std::min(rect.y + rect.height, bounds.height);
    if (right <= left || bottom <= top) return {};
    XSync(m_display, False);
    // Reading the root gives the screen as composed, including whatever covers the window of
    // interest.
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), left, top, right - left, bottom - top,
                              AllPlanes, ZPixmap);
    if (!image) return {};
    // Any TrueColor layout: each channel by its mask.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        // A zero mask has no lowest set bit, and the loop below would never end.
        if (!mask) return uint8_t{0};
        int shift = 0;
        while (!(mask & 1)) mask >>= 1, ++shift;
        const unsigned long value = (pixel >> shift) & mask;
        // Scales narrower channels to 0..255. A red mask of 0xF800 becomes 0x1F after a shift of
        // 11, so a value of 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
        return static_cast<uint8_t>(mask == 0xFF ? value : value * 255 / mask);
    };
    std::vector<Rgba> pixels(static_cast<size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels[static_cast<size_t>(y) * image->width + x] =
                Rgba{channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask), 255};
        }
    // The shot carries the cut rectangle, not the requested one: Pixel(0, 0) is the first pixel
    // taken, even if the request began off the screen.
    const ScreenRect taken{left, top, image->width, image->height};
    // This frees the pixel data as well, so the pixels and the size are copied out first.
    XDestroyImage(image);
    return Screenshot(taken, std::move(pixels));
}

// ---- XTestInput ------------------------------------------------------------------------------

bool XTestInput::Run(const std::vector<std::string>& args) {
    // Runs xdotool once and waits for it. True means it exited with status 0; otherwise m_error
    // says what went wrong.
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These pointers lead into argv's strings, so argv must not change from here until the process
    // is started.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // Its complaints come back through a pipe, for the failure message.
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the new program. The copy that dup2 puts on
    // descriptor 2 does not have the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = "cannot make a pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns the error number itself instead of setting errno.
    const int spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the read loop below would never see the end of the
    // output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        m_error = "cannot start xdotool (Debian package xdotool): " + std::string(std::strerror(spawned));
        return false;
    }
    std::string output;
    char buffer[512];
    // The pipe is emptied before waiting: a child blocked on a full pipe could not exit.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure too, not just a non-zero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : argv) line += a + " ";
        m_error = line + "failed: " + output;
        return false;
    }
    m_error.clear();
    return true;
}

// --sync makes xdotool wait until the pointer has moved, so a following press happens at the new
// place.
bool XTestInput::MoveTo(int x, int y) { return Run({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }

bool XTestInput::Click(int button, int repeat) {
    return Run({"click", "--repeat", std::to_string(repeat), std::to_string(button)});
}

bool XTestInput::Press(int button) { return Run({"mousedown", std::to_string(button)}); }

bool XTestInput::Release(int button) { return Run({"mouseup", std::to_string(button)}); }

// Drags with button 1 through evenly spaced points, so the target sees motion between press and
// release. From 0 to 10 in 4 steps the points are 2, 5, 7 and 10; the last is always the exact
// end, as i equals steps there.
bool XTestInput::Drag(int fromX, int fromY, int toX, int toY, int steps) {
    if (!MoveTo(fromX, fromY) || !Press(1)) return false;
    // Zero or negative steps would skip the loop and release the button at the start point.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i)
        if (!MoveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps)) {
            // A button left down would disturb the input that follows.
            Release(1);
            return false;
        }
    return Release(1);
}

// The -- ends the options, so text that starts with a dash is typed and not parsed. Key does the
// same.
bool XTestInput::Type(const std::string& text) { return Run({"type", "--", text}); }

bool XTestInput::Key(const std::string& keys) { return Run({"key", "--", keys}); }

// ---- WaitUntil -------------------------------------------------------------------------------

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& turn) {
    // The steady clock does not jump when the system time is set.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition comes before the deadline, so it is tried at least once even with a
        // timeout of zero.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // A given turn replaces the sleep, for example to run an event loop. It should return
        // soon, since the deadline is not checked while it runs.
        if (turn)
            turn();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---- VirtualDisplay --------------------------------------------------------------------------

VirtualDisplay::Verdict VirtualDisplay::Check() {
    // The skip reason wins over a display that may exist, and an empty value does not count.
    if (const char* skip = std::getenv("JOV_DISPLAY_SKIP"); skip && *skip)
        return {State::Skip, std::string("no virtual display: ") + skip};
    const char* name = std::getenv("DISPLAY");
    if (name && *name) {
        // DISPLAY being set proves nothing about a server, so a connection is opened and closed
        // again.
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            return {State::Ready, {}};
        }
        return {State::Fail, std::string("the X display \"") + name + "\" cannot be opened"};
    }
    return {State::Fail,
            "no X display: window tests run under a virtual one of their own when started by ctest "
            "(label \"display\"); by hand, run the test program under xvfb-run -a"};
}

}  // namespace jov::testing
