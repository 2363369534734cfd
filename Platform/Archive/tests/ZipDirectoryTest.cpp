// A zip's own directory and its entries read apart from each other: what the
// kit's threads rely on to unpack one zip at once, checked against zips made
// by libarchive, in the forms large archives take, and damaged.
#include "ArchiveMaker.h"
#include "TempFolder.h"
#include "ZipDirectory.h"
#include "ZipEntryReader.h"
#include "bit7z/bit7z.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <optional>

using namespace bit7z;
using archive_test::D;
using archive_test::F;
using archive_test::Item;
using archive_test::L;
using jov::testing::Read;

namespace {

std::string Noise(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Compressible lines, many blocks of unpacked data long.
std::string Lines(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 100003) + " of the level\n";
    s.resize(n);
    return s;
}

class ZipDirectoryTest : public jov::testing::TempFolderTest {
protected:
    struct Open {
        int fd = -1;
        uint64_t size = 0;
        ~Open() {
            if (fd >= 0) ::close(fd);
        }
    };
    void OpenFile(const std::string& path, Open& open) {
        open.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_LE(0, open.fd) << path;
        struct stat st {};
        ASSERT_EQ(0, ::fstat(open.fd, &st));
        open.size = static_cast<uint64_t>(st.st_size);
    }
    // The whole data of `place`, read by a reader of its own.
    static std::string ReadEntry(const Open& open, const std::string& path, const detail::ZipPlace& place) {
        detail::ZipEntryReader reader(open.fd, open.size, path);
        reader.Start(place, place.name);
        std::string data;
        const void* block = nullptr;
        size_t length = 0;
        uint64_t offset = 0;
        while (reader.Next(block, length, offset)) {
            EXPECT_EQ(data.size(), offset);
            data.append(static_cast<const char*>(block), length);
        }
        return data;
    }
};

const std::vector<Item>& Files() {
    static const std::vector<Item> items = {
        D("game/"),
        F("game/empty.txt", ""),
        F("game/text.txt", std::string(300000, 'x') + "end"),
        F("game/noise.bin", Noise(700000, 3)),
        L("game/current", "text.txt"),
        // Its last bytes are still inside the inflater when the packed data
        // has all been read.
        F("game/level.dat", Lines((1 << 20) + 4)),
    };
    return items;
}

// Stored and deflated entries, with the sizes in the directory's own fields
// and in Zip64 extra fields: each entry's place, its data read apart, and
// the whole archive unpacked by the kit.
TEST_F(ZipDirectoryTest, EveryEntryIsFoundAndReadInEachForm) {
    struct Case {
        const char* name;
        const char* options;
        bool zip64;
    };
    const Case cases[] = {
        {"deflated", "", false},
        {"stored", "zip:compression=store", false},
        {"deflated-zip64", "", true},
        {"stored-zip64", "zip:compression=store", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = P(std::string(c.name) + ".zip");
        ASSERT_EQ("", archive_test::MakeArchive(path, BitFormat::Zip, Files(), "", c.options));
        if (c.zip64) {
            ASSERT_EQ("", archive_test::MoveSizesToZip64(path));
        }
        Open open;
        OpenFile(path, open);
        const auto places = detail::ReadZipDirectory(open.fd, open.size);
        ASSERT_TRUE(places.has_value());
        ASSERT_EQ(Files().size(), places->size());
        for (size_t i = 0; i < places->size(); ++i) {
            const detail::ZipPlace& place = (*places)[i];
            const Item& item = Files()[i];
            EXPECT_EQ(item.name, place.name);
            EXPECT_TRUE(place.located) << item.name;
            if (item.kind == Item::Dir) continue;
            EXPECT_TRUE(detail::ZipEntryReader::Readable(place)) << item.name;
            EXPECT_EQ(item.data.size(), place.size) << item.name;
            EXPECT_EQ(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(item.data.data()),
                                                  static_cast<uInt>(item.data.size()))),
                      place.crc)
                << item.name;
            EXPECT_EQ(item.data, ReadEntry(open, path, place)) << item.name;
        }
        Bit7zLibrary lib;
        BitArchiveReader reader(lib, path, BitFormat::Zip);
        reader.extractTo(P(std::string("out-") + c.name));
        EXPECT_EQ(Files()[3].data, Read(P(std::string("out-") + c.name + "/game/noise.bin")));
        EXPECT_EQ(Files()[2].data, Read(P(std::string("out-") + c.name + "/game/current")));
    }
}

// Damage shows when an entry is read: the archive's fault, no system error.
TEST_F(ZipDirectoryTest, DamagedEntriesFailWhenRead) {
    const std::string data = std::string(200000, 'a') + Noise(100000, 9);
    struct Case {
        const char* name;
        const char* options;
        // Changes the archive's bytes given the entry's local header offset.
        std::function<void(std::string& bytes, size_t header)> spoil;
    };
    const Case cases[] = {
        {"deflated data", "", [](std::string& b, size_t h) { for (size_t i = h + 200; i < h + 264; ++i) b[i] = static_cast<char>(~b[i]); }},
        {"stored data", "zip:compression=store", [](std::string& b, size_t h) { b[h + 5000] ^= 1; }},
        {"local header", "", [](std::string& b, size_t h) { b[h] = 'X'; }},
        {"method", "", [](std::string& b, size_t h) { b[h + 8] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = P(std::string(c.name) + ".zip");
        ASSERT_EQ("", archive_test::MakeArchive(path, BitFormat::Zip, {F("a.bin", data)}, "", c.options));
        std::string bytes = Read(path);
        c.spoil(bytes, 0);
        jov::testing::Write(path, bytes);
        Open open;
        OpenFile(path, open);
        const auto places = detail::ReadZipDirectory(open.fd, open.size);
        ASSERT_TRUE(places.has_value());
        try {
            ReadEntry(open, path, places->front());
            ADD_FAILURE() << "no exception";
        } catch (const BitException& ex) {
            EXPECT_FALSE(ex.code()) << ex.what();
            EXPECT_NE(std::string::npos, std::string(ex.what()).find("a.bin")) << ex.what();
        }
    }
    // An archive cut short inside an entry's data.
    const std::string path = P("cut.zip");
    ASSERT_EQ("", archive_test::MakeArchive(path, BitFormat::Zip, {F("a.bin", data)}));
    Open whole;
    OpenFile(path, whole);
    const auto places = detail::ReadZipDirectory(whole.fd, whole.size);
    ASSERT_TRUE(places.has_value());
    detail::ZipEntryReader reader(whole.fd, 1000, path);
    EXPECT_THROW(reader.Start(places->front(), "a.bin"), BitException);
}

TEST_F(ZipDirectoryTest, WhatIsNotAZipDirectoryIsNotRead) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"text", "just some text, not an archive\n"},
        {"end record only", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
        // The end record claims 1,000 entries in a directory of 46 bytes.
        {"forged count", std::string("PK\x05\x06", 4) + std::string(4, '\0') + "\xE8\x03\xE8\x03" +
                             std::string("\x2E\0\0\0\0\0\0\0\0\0", 10)},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        const std::string path = P("f.zip");
        jov::testing::Write(path, content);
        Open open;
        OpenFile(path, open);
        const auto places = detail::ReadZipDirectory(open.fd, open.size);
        if (std::string(name) == "end record only") {
            ASSERT_TRUE(places.has_value());
            EXPECT_TRUE(places->empty());
        } else {
            EXPECT_FALSE(places.has_value());
        }
    }
}

}  // namespace
