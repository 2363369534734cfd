// The client skin zip: packed from the Skin folder, embedded unchanged as
// "ZIPRES" 135, readable as a zip, and holding the folders and language
// files the client looks for.
#include <windows.h>
#include "WinResource.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// A file that cannot be opened is recorded as a failure, but the function still returns, with an
// empty string, so the caller's comparison runs too. EXPECT is used because gtest's ASSERT macros
// need a function that returns void. Binary mode keeps the bytes as they are on disk.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string EmbeddedSkin() {
    // Name 135, type ZIPRES. A null module name means the running executable, so the zip has to be
    // linked into the test program itself.
    HRSRC info = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(135), L"ZIPRES");
    if (info == nullptr) return {};
    HGLOBAL handle = LoadResource(GetModuleHandleW(nullptr), info);
    DWORD size = SizeofResource(GetModuleHandleW(nullptr), info);
    const void* data = LockResource(handle);
    // The explicit size matters: a zip contains zero bytes, which would end a plain C string
    // early. The result is a copy; the resource memory stays with the module and is not freed.
    return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

// Entry name -> content of every file entry of a zip held in memory; fails
// the test when the bytes are not a readable zip.
std::map<std::string, std::string> ReadZip(const std::string& bytes) {
    std::map<std::string, std::string> entries;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    EXPECT_EQ(archive_read_open_memory(zip, bytes.data(), bytes.size()), ARCHIVE_OK)
        << archive_error_string(zip);
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(zip, &entry)) == ARCHIVE_OK) {
        std::string content;
        char buffer[8192];
        la_ssize_t n;
        while ((n = archive_read_data(zip, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
        // Zero marks the end of the entry's data, a negative count an error while unpacking it.
        EXPECT_EQ(n, 0) << archive_error_string(zip);
        // Folder entries are left out, so the size of the map can be compared with a count of
        // files.
        if (archive_entry_filetype(entry) == AE_IFREG) entries[archive_entry_pathname(entry)] = content;
    }
    // The loop stops at any result but ARCHIVE_OK, so a zip that breaks off in the middle is told
    // from its proper end here.
    EXPECT_EQ(rc, ARCHIVE_EOF) << archive_error_string(zip);
    archive_read_free(zip);
    return entries;
}

TEST(SkinZip, EmbeddedResourceIsThePackedZip) {
    std::string embedded = EmbeddedSkin();
    ASSERT_FALSE(embedded.empty()) << "ZIPRES 135 missing or empty: " << GetLastError();
    EXPECT_EQ(embedded, ReadFile(SKIN_ZIP_FILE));
}

TEST(SkinZip, HoldsEverySkinFileUnderItsFolder) {
    std::map<std::string, std::string> entries = ReadZip(EmbeddedSkin());
    const std::filesystem::path root = SKIN_SOURCE_DIR;
    size_t files = 0;
    for (const char* folder : {"SkinXml", "Resource", "sysbtn", "Language"}) {
        SCOPED_TRACE(folder);
        // Without this flag an empty folder would pass, since the loop would have nothing to
        // check.
        bool any = false;
        for (const auto& item : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!item.is_regular_file()) continue;
            // Entry names use '/' and are relative to the skin's root, as the
            // framework asks for "SkinXml/..." and "Language/lan_en.xml".
            std::string name = std::filesystem::relative(item.path(), root).generic_string();
            auto it = entries.find(name);
            ASSERT_NE(it, entries.end()) << name;
            EXPECT_EQ(it->second, ReadFile(item.path())) << name;
            any = true;
            ++files;
        }
        EXPECT_TRUE(any) << "nothing packed from " << folder;
    }
    // Each file on disk was found under its own name, so equal counts leave no room for an extra
    // entry.
    EXPECT_EQ(entries.size(), files) << "the zip holds files that are not in the skin folders";
}

TEST(SkinZip, ShipsTheLanguageFilesOfEveryClientLanguage) {
    std::map<std::string, std::string> entries = ReadZip(EmbeddedSkin());
    // Listed by hand rather than read from the folder, so a language file that disappears from the
    // skin fails here.
    for (const char* code : {"cn", "de", "en", "es", "fr", "pl", "pt", "tc"}) {
        std::string name = std::string("Language/lan_") + code + ".xml";
        SCOPED_TRACE(name);
        auto it = entries.find(name);
        ASSERT_NE(it, entries.end());
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(it->second.data(), it->second.size()));
        pugi::xml_node res = doc.document_element();
        EXPECT_STREQ(res.name(), "Res");
        for (pugi::xml_node text : res.children()) {
            EXPECT_STREQ(text.name(), "Text");
            // Searching backwards from position 0 can match only at the start: 0 means the prefix
            // is there, npos that it is not.
            EXPECT_EQ(std::string(text.attribute("id").value()).rfind("id_", 0), 0u) << text.attribute("id").value();
            // This asks whether the attribute exists; a text with value="" passes.
            EXPECT_FALSE(text.attribute("value").empty());
        }
    }
}

}  // namespace
