// The images the skins and the code name: each is in the archive that its
// window reads (the client's skin zip, the setup programs' resource zip, or
// the updater's numbered PNG resources), is a PNG, and is large enough for
// the part of it that is asked for (source rectangle and nine-slice corner).
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps the bytes as they are on disk. On Windows, text mode would turn "\r\n"
    // into "\n", and the PNG signature holds that very pair. A file that cannot be opened gives an
    // empty string, which PngSize then reports as not a PNG.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Entry name (lower case, as the framework looks names up) -> content.
std::map<std::string, std::string> ReadZip(const fs::path& path) {
    std::map<std::string, std::string> entries;
    const std::string bytes = ReadFile(path);
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    // libarchive reads straight from this buffer and does not copy it, so `bytes` has to stay
    // alive and unchanged until archive_read_free.
    EXPECT_EQ(archive_read_open_memory(zip, bytes.data(), bytes.size()), ARCHIVE_OK) << path;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
        std::string content;
        char buffer[8192];
        // One call returns at most a buffer's worth, 0 at the end of the entry and a negative
        // value on error, so larger entries are put together piece by piece.
        la_ssize_t n;
        while ((n = archive_read_data(zip, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
        // Directories and other special entries are left out. Names that differ only in case share
        // one key, and the later entry replaces the earlier one.
        if (archive_entry_filetype(entry) == AE_IFREG) entries[Lower(archive_entry_pathname(entry))] = content;
    }
    archive_read_free(zip);
    return entries;
}

struct Size {
    int width = 0, height = 0;
};

// The size from a PNG's header; nothing when the bytes are not a PNG.
std::optional<Size> PngSize(const std::string& bytes) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes cover the signature (0-7), the chunk length (8-11), the type "IHDR" (12-15), the
    // width (16-19) and the height (20-23). The length test comes first because compare throws
    // when its start lies past the end, and the reads below are unchecked.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return {};
    // PNG stores numbers with the high byte first: 00 00 01 E0 is 256 + 224 = 480. Without the
    // casts, a signed char such as E0 would be sign-extended and set all the higher bits.
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    return Size{static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// One image reference: "file.png" or "file='file.png' source='l,t,r,b'
// corner='l,t,r,b' restype='PNG' ...".
struct ImageRef {
    // Kept as raw text. An empty string means the key was not given, and both Misfit and the skin
    // test rely on that.
    std::string file, source, corner, restype;
};

ImageRef ParseImage(const std::string& value) {
    ImageRef ref;
    // Without an equals sign the whole value is the file name, and the other fields stay empty.
    if (value.find('=') == std::string::npos) {
        ref.file = value;
        return ref;
    }
    // Only lower-case keys with single-quoted values match. Keys not handled below are ignored,
    // and a repeated key keeps its last value.
    static const std::regex pair("([a-z]+)\\s*=\\s*'([^']*)'");
    for (auto m = std::sregex_iterator(value.begin(), value.end(), pair); m != std::sregex_iterator(); ++m) {
        const std::string key = (*m)[1].str(), v = (*m)[2].str();
        if (key == "file") ref.file = v;
        if (key == "source") ref.source = v;
        if (key == "corner") ref.corner = v;
        if (key == "restype") ref.restype = v;
    }
    return ref;
}

// Splits at commas, so "5,5,5,5" gives four numbers and an empty text gives none. The callers
// check the count. std::stoi throws when a part does not start with a number.
std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoi(part));
    return out;
}

// What is wrong with a reference to an image of this size; empty when it fits.
std::string Misfit(const ImageRef& ref, Size size) {
    // Without a source rectangle the part in use is the whole image.
    int left = 0, top = 0, right = size.width, bottom = size.height;
    if (!ref.source.empty()) {
        const std::vector<int> s = Numbers(ref.source);
        if (s.size() != 4) return "source '" + ref.source + "' is not four numbers";
        left = s[0], top = s[1], right = s[2], bottom = s[3];
        // Right and bottom are exclusive, so they may equal the image size: '120,0,240,35' fits in
        // 480 x 35. An empty or reversed rectangle is refused as well.
        if (left < 0 || top < 0 || right > size.width || bottom > size.height || left >= right || top >= bottom)
            return "source '" + ref.source + "' is outside the image of " + std::to_string(size.width) + " x " +
                   std::to_string(size.height);
    }
    if (!ref.corner.empty()) {
        const std::vector<int> c = Numbers(ref.corner);
        if (c.size() != 4) return "corner '" + ref.corner + "' is not four numbers";
        // The corner is measured against the source part, not the whole image, so it has to come
        // after the source. With source '0,0,14,14' and corner '8,0,8,0', 8 + 8 = 16 exceeds the
        // width of 14, although the image is 56 wide. Insets that exactly fill the part are
        // accepted.
        if (c[0] + c[2] > right - left || c[1] + c[3] > bottom - top)
            return "corner '" + ref.corner + "' is larger than the part it slices";
    }
    return {};
}

// Every image-valued attribute of a skin file: on elements ("bkimage",
// "normalimage", "shadowimage"...) and inside the attribute lists of its
// Default elements and drop boxes.
void CollectImages(const std::string& attributeList, std::vector<std::string>& out);

void CollectAttribute(const std::string& name, const std::string& value, std::vector<std::string>& out) {
    const std::string n = Lower(name);
    // The length test keeps the unsigned subtraction from wrapping, and means that an attribute
    // called just "image" is not collected. For "bkimage" the comparison starts at 7 - 5 = 2.
    if (n.size() > 5 && n.compare(n.size() - 5, 5, "image") == 0 && !value.empty()) out.push_back(value);
    // A drop box's value is itself an attribute list, so it goes back through CollectImages. The
    // recursion ends because each inner value is shorter than the list that holds it.
    if (n == "dropbox") CollectImages(value, out);
}

void CollectImages(const std::string& attributeList, std::vector<std::string>& out) {
    // Each kind of quote may contain the other, so bkimage="file='a.png' source='0,0,30,27'" stays
    // one value. Group 3 holds a double-quoted value and group 4 a single-quoted one; `matched`
    // tells them apart even when the value is empty.
    static const std::regex pair("([A-Za-z0-9_]+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)')");
    for (auto m = std::sregex_iterator(attributeList.begin(), attributeList.end(), pair); m != std::sregex_iterator();
         ++m)
        CollectAttribute((*m)[1].str(), (*m)[3].matched ? (*m)[3].str() : (*m)[4].str(), out);
}

std::vector<std::string> ImagesOfSkin(const fs::path& file) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(file.c_str())) << file;
    std::vector<std::string> images;
    struct Walker : pugi::xml_tree_walker {
        std::vector<std::string>* out;
        bool for_each(pugi::xml_node& node) override {
            for (pugi::xml_attribute a : node.attributes()) {
                // The value of a Default element is a list of attributes for other elements, so it
                // is split up instead of being judged by its own name.
                if (std::string(node.name()) == "Default" && std::string(a.name()) == "value")
                    CollectImages(a.value(), *out);
                else
                    CollectAttribute(a.name(), a.value(), *out);
            }
            // Returning false would end the whole traversal here.
            return true;
        }
    } walker;
    // This has to be set before traverse, since for_each writes through the pointer.
    walker.out = &images;
    doc.traverse(walker);
    return images;
}

// Resolved, since it is given as "Skin/tests/..".
const fs::path kSkin = fs::canonical(SKIN_SOURCE_DIR);

TEST(SkinImages, EveryImageASkinNamesIsShippedAndHoldsThePartItAsksFor) {
    const std::map<std::string, std::string> client = ReadZip(CLIENT_SKIN_ZIP);
    const std::map<std::string, std::string> setup = ReadZip(SETUP_RESOURCE_ZIP);
    // Stops here when an archive gave no entries, instead of reporting every image as missing.
    ASSERT_FALSE(client.empty());
    ASSERT_FALSE(setup.empty());
    size_t checked = 0;
    for (const auto& item : fs::recursive_directory_iterator(kSkin / "SkinXml")) {
        if (!item.is_regular_file() || item.path().extension() != ".xml") continue;
        // generic_string uses forward slashes on every platform, which the prefix test for the
        // setup folder needs.
        const std::string skin = fs::relative(item.path(), kSkin).generic_string();
        // The setup programs read their own archive; the updater's skins
        // name its numbered PNG resources.
        const bool isSetup = skin.rfind("SkinXml/Setup/", 0) == 0;
        for (const std::string& value : ImagesOfSkin(item.path())) {
            SCOPED_TRACE(skin + ": " + value);
            const ImageRef ref = ParseImage(value);
            ASSERT_FALSE(ref.file.empty());
            std::string bytes;
            // A restype means that the file is a resource name, not an archive path: '129' is read
            // from Setup/Updater/129.png.
            if (!ref.restype.empty()) {
                EXPECT_TRUE(isSetup) << "only the setup programs carry numbered image resources";
                EXPECT_EQ(Lower(ref.restype), "png");
                bytes = ReadFile(kSkin / "Setup" / "Updater" / (ref.file + ".png"));
            } else {
                const auto& archive = isSetup ? setup : client;
                auto it = archive.find(Lower(ref.file));
                // A fatal check, because the iterator is dereferenced just below.
                ASSERT_NE(it, archive.end()) << ref.file << " is not in the " << (isSetup ? "setup" : "client")
                                             << " archive";
                bytes = it->second;
            }
            const std::optional<Size> size = PngSize(bytes);
            ASSERT_TRUE(size) << ref.file << " is not a PNG";
            EXPECT_EQ(Misfit(ref, *size), "");
            ++checked;
        }
    }
    // Guards against a pass that looked at next to nothing, for instance because the folder moved
    // or the attribute matching broke.
    EXPECT_GT(checked, 300u);
}

// Images the code sets while it runs (a menu item turning hot, a message
// box's picture, an upload's result), found as literals in its sources.
TEST(SkinImages, EveryImageTheCodeNamesIsInTheClientSkin) {
    const std::map<std::string, std::string> client = ReadZip(CLIENT_SKIN_ZIP);
    // Group 1 is the literal without its outer quotes, either a file='Resource/...' list or a bare
    // Resource/ path ending in .png. ParseImage takes both forms.
    static const std::regex literal("\"((?:file='(Resource/[^'\"]+)'[^\"]*)|(Resource/[^\"']+\\.png))\"");
    size_t checked = 0;
    const fs::path source = kSkin.parent_path();
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name == "tests" || name == "build" || name == "Skin" || name[0] == '.')) {
            // `continue` alone would skip only the folder's own entry; the iterator would still
            // descend into it.
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string content = ReadFile(it->path());
        for (auto m = std::sregex_iterator(content.begin(), content.end(), literal); m != std::sregex_iterator(); ++m) {
            const std::string value = (*m)[1].str();
            SCOPED_TRACE(fs::relative(it->path(), source).string() + ": " + value);
            const ImageRef ref = ParseImage(value);
            auto entry = client.find(Lower(ref.file));
            ASSERT_NE(entry, client.end()) << ref.file << " is not in the client skin";
            const std::optional<Size> size = PngSize(entry->second);
            ASSERT_TRUE(size) << ref.file << " is not a PNG";
            EXPECT_EQ(Misfit(ref, *size), "");
            ++checked;
        }
    }
    EXPECT_GT(checked, 10u);
}

// The reading of image references itself, on the shapes the skins use.
TEST(SkinImages, ReferencesAndTheirFit) {
    const struct {
        const char* value;
        Size size;
        const char* file;
        bool fits;
    } cases[] = {
        {"Resource/Common/logo.png", {24, 24}, "Resource/Common/logo.png", true},
        {"file='Resource/VYLLogin/loginbtn.png' source='120,0,240,35' corner='5,5,5,5'", {480, 35},
         "Resource/VYLLogin/loginbtn.png", true},
        {"file='a.png' source='90,0,180,35'", {120, 35}, "a.png", false},      // past the right edge
        {"file='a.png' source='0,0,30,27'", {120, 26}, "a.png", false},        // past the bottom
        {"file='a.png' source='0,0,14,14' corner='8,0,8,0'", {56, 14}, "a.png", false},  // corners overlap
        {"file='a.png' corner='4,4,24,4'", {60, 30}, "a.png", true},
        {"file='129' restype='PNG'", {30, 26}, "129", true},
    };
    // In the second case the part is 240 - 120 = 120 wide and 35 high, and the corners take 5 + 5
    // = 10 each way, so Misfit returns an empty text and `fits` is true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ImageRef ref = ParseImage(c.value);
        EXPECT_EQ(ref.file, c.file);
        EXPECT_EQ(Misfit(ref, c.size).empty(), c.fits) << Misfit(ref, c.size);
    }
}

}  // namespace
