// Images of the skin: decoded with gdk-pixbuf from the skin resources (the
// zip or the folder) and kept as cairo surfaces, so a repaint never decodes.
#include "Render.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <mutex>
#include <tuple>

namespace DuiLib::detail {

namespace {

struct Key {
    std::wstring source;  // the skin source: zip and folder
    std::wstring file;    // lower case, "/" separated
    DWORD mask;
    bool operator<(const Key& o) const {
        return std::tie(source, file, mask) < std::tie(o.source, o.file, o.mask);
    }
};

std::mutex g_mutex;
std::map<Key, cairo_surface_t*> g_images;  // null: known not to be an image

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

cairo_surface_t* SkinImage(const std::wstring& file, DWORD mask) {
    if (file.empty()) return nullptr;
    std::wstring name = ToLowerAscii(file);
    for (auto& c : name)
        if (c == L'\\') c = L'/';
    Key key{CPaintManagerUI::GetResourceZip().str() + L"|" + CPaintManagerUI::GetResourcePath().str(), name, mask};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_images.find(key);
        if (it != g_images.end()) return it->second;
    }
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    if (CPaintManagerUI::LoadResourceFile(file.c_str(), bytes))
        surface = Decode(bytes, mask, file);
    else
        Log()->warn("skin image \"{}\" is not in the skin", ToUtf8(file));
    std::lock_guard<std::mutex> lock(g_mutex);
    auto [it, inserted] = g_images.emplace(key, surface);
    if (!inserted && surface) cairo_surface_destroy(surface);  // another thread decoded it first
    return it->second;
}

void ClearSkinImages() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [key, surface] : g_images)
        if (surface) cairo_surface_destroy(surface);
    g_images.clear();
}

size_t SkinImageCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_images.size();
}

}  // namespace DuiLib::detail
