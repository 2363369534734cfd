// Draws one window of a skin into a PNG, without a display:
//   JovSkinPreview --skin <dir|zip> --xml <file> [--lang en] [--size WxH] --out x.png
#include "SkinPreview.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::wstring Wide(const char* s) {
    std::wstring w;
    // Arguments are UTF-8; skin names are ASCII in practice, others pass through byte-wise.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) w += static_cast<wchar_t>(*p);
    return w;
}

int Usage() {
    std::fprintf(stderr, "usage: JovSkinPreview --skin <dir|zip> --xml <file> [--lang en] [--size WxH] --out x.png\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    jov::skinpreview::Options options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](const char* flag) -> const char* {
            return std::strcmp(argv[i], flag) == 0 && i + 1 < argc ? argv[++i] : nullptr;
        };
        if (const char* v = value("--skin")) options.skin = Wide(v);
        else if (const char* v = value("--xml")) options.xml = Wide(v);
        else if (const char* v = value("--lang")) options.lang = Wide(v);
        else if (const char* v = value("--out")) out = v;
        else if (const char* v = value("--size")) {
            if (std::sscanf(v, "%dx%d", &options.width, &options.height) != 2) return Usage();
        } else return Usage();
    }
    if (options.skin.empty() || options.xml.empty() || out.empty()) return Usage();
    jov::skinpreview::Preview preview;
    std::string error;
    if (!preview.Load(options, error) || !preview.WritePng(out, error)) {
        std::fprintf(stderr, "JovSkinPreview: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %dx%d\n", out.c_str(), preview.Width(), preview.Height());
    return 0;
}
