// Images of the skin: decoded with gdk-pixbuf from the skin resources (the
// zip or the folder), or from a file on disk when named by an absolute path
// (pictures the client downloads), and kept as cairo surfaces, so a repaint
// never decodes.
#include "Render.h"

#include <cairo.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace DuiLib::detail {

namespace {

struct Key {
    std::wstring source;  // the skin source (zip and folder), or "disk" for a path
    std::wstring file;    // a skin name: lower case, "/" separated; a path as given
    DWORD mask;
    bool operator<(const Key& o) const {
        return std::tie(source, file, mask) < std::tie(o.source, o.file, o.mask);
    }
};

// A cached image; for a file on disk, the file's state when it was read, so
// that a picture downloaded again over the same path is read again.
struct Entry {
    cairo_surface_t* surface = nullptr;  // null: known not to be an image
    struct timespec modified {};
    off_t size = -1;
    ino_t inode = 0;
};

std::mutex g_mutex;
std::map<Key, Entry> g_images;

// Pictures on disk come from the network: one larger than this is not read.
constexpr off_t kMostDiskImageBytes = 32 * 1024 * 1024;

bool SameFile(const Entry& e, const struct stat& st) {
    return e.size == st.st_size && e.inode == st.st_ino && e.modified.tv_sec == st.st_mtim.tv_sec &&
           e.modified.tv_nsec == st.st_mtim.tv_nsec;
}

bool SameState(const Entry& a, const Entry& b) {
    return a.size == b.size && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// Reads a regular file without ever blocking on it (a FIFO or a device at
// that path would stall the UI thread). Fills `st` with what was read.
bool ReadDiskImage(const std::string& path, std::string& bytes, struct stat& st, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = std::strerror(errno);
        st.st_size = -1;
    }
    if (ok && !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ok = false;
    }
    if (ok && st.st_size > kMostDiskImageBytes) {
        why = "larger than an image may be";
        ok = false;
    }
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);  // a file cut short while read decodes as what it holds
    }
    ::close(fd);
    return ok;
}

cairo_surface_t* Decode(const std::string& bytes, DWORD mask, const std::wstring& name) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        Log()->warn("skin image \"{}\" cannot be decoded: {}", ToUtf8(name), error ? error->message : "no image");
        if (error) g_error_free(error);
        g_object_unref(loader);
        return nullptr;
    }
    if (error) g_error_free(error);
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint32_t maskRgb = mask & 0x00FFFFFFu;
    for (int y = 0; y < h; ++y) {
        const guchar* s = src + static_cast<size_t>(y) * rowstride;
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x, s += channels) {
            uint32_t r = s[0], g = s[1], b = s[2], a = alpha ? s[3] : 255;
            if (mask && ((r << 16) | (g << 8) | b) == maskRgb) a = 0;
            // cairo keeps colours premultiplied by alpha.
            d[x] = (a << 24) | ((r * a + 127) / 255 << 16) | ((g * a + 127) / 255 << 8) | ((b * a + 127) / 255);
        }
    }
    cairo_surface_mark_dirty(surface);
    g_object_unref(loader);
    return surface;
}

}  // namespace

namespace {

// Keeps `entry` for the file of `key`, unless another thread stored the
// same state of that file first; the surface returned carries a reference
// for the caller. A file that changed replaces what was kept of it.
cairo_surface_t* StoreDiskImage(const Key& key, Entry entry) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_images.find(key);
    if (it == g_images.end()) {
        it = g_images.emplace(key, entry).first;
    } else if (SameState(it->second, entry)) {
        if (entry.surface) cairo_surface_destroy(entry.surface);
    } else {
        if (it->second.surface) cairo_surface_destroy(it->second.surface);
        it->second = entry;
    }
    return it->second.surface ? cairo_surface_reference(it->second.surface) : nullptr;
}

cairo_surface_t* DiskImage(const std::wstring& file, DWORD mask) {
    const Key key{L"disk", file, mask};
    const std::string path = ToUtf8(file);
    struct stat now{};
    const bool exists = ::stat(path.c_str(), &now) == 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_images.find(key);
        if (it != g_images.end() && exists && SameFile(it->second, now))
            return it->second.surface ? cairo_surface_reference(it->second.surface) : nullptr;
        if (it != g_images.end() && !exists && it->second.size < 0) return nullptr;  // still missing
    }
    Entry entry;
    std::string bytes, why;
    struct stat read{};
    read.st_size = -1;
    if (ReadDiskImage(path, bytes, read, why)) {
        entry.surface = Decode(bytes, mask, file);
    } else {
        // Not there yet (a download under way), or not a picture file: the
        // control stays empty until the file at that path changes.
        Log()->debug("image file \"{}\" cannot be read: {}", path, why);
    }
    entry.size = read.st_size;
    entry.inode = read.st_ino;
    entry.modified = read.st_mtim;
    return StoreDiskImage(key, entry);
}

}  // namespace

bool IsDiskImageName(const std::wstring& file) { return !file.empty() && file.front() == L'/'; }

cairo_surface_t* SkinImage(const std::wstring& file, DWORD mask) {
    if (file.empty()) return nullptr;
    if (IsDiskImageName(file)) return DiskImage(file, mask);
    std::wstring name = ToLowerAscii(file);
    for (auto& c : name)
        if (c == L'\\') c = L'/';
    Key key{CPaintManagerUI::GetResourceZip().str() + L"|" + CPaintManagerUI::GetResourcePath().str(), name, mask};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_images.find(key);
        if (it != g_images.end()) return it->second.surface ? cairo_surface_reference(it->second.surface) : nullptr;
    }
    std::string bytes;
    Entry entry;
    if (CPaintManagerUI::LoadResourceFile(file.c_str(), bytes))
        entry.surface = Decode(bytes, mask, file);
    else
        Log()->warn("skin image \"{}\" is not in the skin", ToUtf8(file));
    std::lock_guard<std::mutex> lock(g_mutex);
    auto [it, inserted] = g_images.emplace(key, entry);
    if (!inserted && entry.surface) cairo_surface_destroy(entry.surface);  // another thread decoded it first
    return it->second.surface ? cairo_surface_reference(it->second.surface) : nullptr;
}

void ClearSkinImages() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [key, entry] : g_images)
        if (entry.surface) cairo_surface_destroy(entry.surface);
    g_images.clear();
}

size_t SkinImageCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_images.size();
}

}  // namespace DuiLib::detail
