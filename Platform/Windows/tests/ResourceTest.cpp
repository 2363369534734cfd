// Embedded resources: lookup by type and name in the right module, the bytes
// exactly as built in, Windows' errors for what is missing, and libraries
// that take their resources along when they are unloaded.
#include <windows.h>
#include "WinResource.h"

#include "ResourceTestBlob.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Checks the resource calls against data files under RESOURCE_TEST_DATA for three kinds of module:
// the test program itself, the library whose handle ResourceTestModuleHandle returns, and a plugin
// that the tests load and unload with dlopen and dlclose. Tests that expect bytes mostly go
// through Load and compare its result with ReadDataFile. Tests that expect an error call the API
// directly and reset the last error first, so a code left by an earlier call cannot pass for the
// right one. ZIPRES 135 exists in all three modules, each with its own data file, so a lookup that
// strays into another module shows up as wrong bytes.
extern "C" HMODULE ResourceTestModuleHandle();

namespace {

// A file that cannot be opened records a failure but does not stop the test: the caller goes on
// with an empty string.
std::string ReadDataFile(const std::string& name) {
    std::ifstream in(std::string(RESOURCE_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a resource, or nothing (with the failing step) when any call fails.
struct Loaded {
    // Tells an empty resource from a missing one, since bytes is empty in both cases.
    bool found = false;
    std::string bytes;
};

// Takes name before type, like FindResourceW. A failed lookup returns quietly with found still
// false, so the caller decides whether that is an error; a failure in a later step is recorded
// here.
Loaded Load(HMODULE module, LPCWSTR name, LPCWSTR type) {
    Loaded out;
    HRSRC info = FindResourceW(module, name, type);
    if (info == nullptr) return out;
    HGLOBAL handle = LoadResource(module, info);
    EXPECT_NE(handle, nullptr);
    const void* data = LockResource(handle);
    // Holds for an empty resource too: PNG 7 has size 0 but must still lock to a non-null pointer,
    // or it would count as not found.
    EXPECT_NE(data, nullptr);
    DWORD size = SizeofResource(module, info);
    // The EXPECT checks above do not leave the function, so this return keeps assign from reading
    // through a null pointer.
    if (handle == nullptr || data == nullptr) return out;
    out.found = true;
    out.bytes.assign(static_cast<const char*>(data), size);
    // FreeResource returns FALSE for success. The bytes were copied before this call.
    EXPECT_FALSE(FreeResource(handle));
    return out;
}

// Widens byte by byte, which is right only while the plugin's name is plain ASCII.
std::wstring PluginName() {
    std::string narrow = RESOURCE_TEST_PLUGIN_NAME;
    return std::wstring(narrow.begin(), narrow.end());
}

TEST(EmbeddedResources, ExecutableFindsItsOwnResourcesHoweverTheyAreNamed) {
    const std::string program = ReadDataFile("program_zipres.bin");
    const std::string skin = ReadDataFile("skin_main.xml");
    struct Case {
        const char* what;
        LPCWSTR name;
        LPCWSTR type;
        std::string expected;
    } cases[] = {
        {"numeric id, string type", MAKEINTRESOURCEW(135), L"ZIPRES", program},
        {"type in another case", MAKEINTRESOURCEW(135), L"zipres", program},
        {"id written as #135", L"#135", L"ZipRes", program},
        {"string name and type", L"Skin.Main", L"XML", skin},
        {"string name in another case", L"SKIN.main", L"xml", skin},
        {"empty resource", MAKEINTRESOURCEW(7), L"PNG", std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null module and the executable's handle are the same module.
        for (HMODULE module : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
            Loaded loaded = Load(module, c.name, c.type);
            // ASSERT leaves the whole test, so the remaining rows are not run after a miss; the
            // trace names the row that failed.
            ASSERT_TRUE(loaded.found) << GetLastError();
            EXPECT_EQ(loaded.bytes, c.expected);
        }
        // Compares the handles, not the bytes: both spellings of the module must lead to the same
        // entry.
        EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), FindResourceW(GetModuleHandleW(nullptr), c.name, c.type));
        // Resources carry no language: any language finds the same one.
        EXPECT_EQ(FindResourceExW(nullptr, c.type, c.name, 0x0409), FindResourceW(nullptr, c.name, c.type));
    }
}

TEST(EmbeddedResources, EachModuleFindsItsOwnBytesForTheSameId) {
    HMODULE library = ResourceTestModuleHandle();
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library, GetModuleHandleW(nullptr));

    Loaded fromProgram = Load(nullptr, MAKEINTRESOURCEW(135), L"ZIPRES");
    Loaded fromLibrary = Load(library, MAKEINTRESOURCEW(135), L"ZIPRES");
    ASSERT_TRUE(fromProgram.found);
    ASSERT_TRUE(fromLibrary.found);
    EXPECT_EQ(fromProgram.bytes, ReadDataFile("program_zipres.bin"));
    EXPECT_EQ(fromLibrary.bytes, ReadDataFile("module_zipres.bin"));
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(135), L"ZIPRES"),
              FindResourceW(library, MAKEINTRESOURCEW(135), L"ZIPRES"));

    // XML 105 exists only in the library; MissingResourcesFailWithWindowsErrors asks the program
    // for the same key and expects a failure.
    Loaded strings = Load(library, MAKEINTRESOURCEW(105), L"XML");
    ASSERT_TRUE(strings.found);
    EXPECT_EQ(strings.bytes, ReadDataFile("module_strings.xml"));
}

TEST(EmbeddedResources, LibraryHandleIsFoundByItsWindowsNameOrAnAddressInIt) {
    HMODULE library = ResourceTestModuleHandle();
    ASSERT_NE(library, nullptr);
    // Each spelling must give the same handle: case is ignored, the .dll ending may be left out, a
    // Windows folder in front is dropped, and the library's real file name works as well.
    for (LPCWSTR name : {L"PlatformWindowsResourceTestModule.dll", L"platformwindowsresourcetestmodule.DLL",
                         L"PlatformWindowsResourceTestModule", L"C:\\Program Files\\JOV\\PlatformWindowsResourceTestModule.dll",
                         L"libPlatformWindowsResourceTestModule.so"}) {
        // Starts as a non-null dummy, so a call that succeeds without writing the handle is
        // noticed.
        HMODULE found = reinterpret_cast<HMODULE>(1);
        EXPECT_TRUE(GetModuleHandleExW(0, name, &found)) << std::string(name, name + wcslen(name));
        EXPECT_EQ(found, library);
    }

    HMODULE self = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&ReadDataFile), &self));
    EXPECT_EQ(self, GetModuleHandleW(nullptr));
    HMODULE fromNull = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &fromNull));
    EXPECT_EQ(fromNull, GetModuleHandleW(nullptr));
    HMODULE byExeName = nullptr;
    // The program answers to its name only with .exe; the bare name is among the failing rows of
    // the next test.
    ASSERT_TRUE(GetModuleHandleExW(0, L"PlatformWindowsResourceTests.exe", &byExeName));
    EXPECT_EQ(byExeName, GetModuleHandleW(nullptr));
}

TEST(EmbeddedResources, UnknownModulesFailWithModNotFound) {
    struct Case {
        LPCWSTR name;
        DWORD flags;
    } cases[] = {
        {L"NoSuchLibrary.dll", 0},
        // Without an extension Windows looks for a DLL, not the program.
        {L"PlatformWindowsResourceTests", 0},
        {L"OtherProgram.exe", 0},
        {L"", 0},
        // An address inside no module at all.
        {reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(0x10)), GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS},
    };
    for (const Case& c : cases) {
        // The dummy value shows that a failed call must itself set the output to null.
        HMODULE module = reinterpret_cast<HMODULE>(1);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(GetModuleHandleExW(c.flags, c.name, &module));
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    // The name is unknown here too, but the null output pointer decides the error.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetModuleHandleExW(0, L"x.dll", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(EmbeddedResources, MissingResourcesFailWithWindowsErrors) {
    HMODULE library = ResourceTestModuleHandle();
    // A loaded module that carries no resources: the platform library itself.
    HMODULE bare = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCWSTR>(&FindResourceW), &bare));
    // If bare were one of the modules with resources, the ERROR_RESOURCE_DATA_NOT_FOUND row below
    // would test the wrong thing.
    ASSERT_NE(bare, library);
    ASSERT_NE(bare, GetModuleHandleW(nullptr));

    // The expected error tells how far the lookup got. A module with no resources gives
    // DATA_NOT_FOUND, a module without the type gives TYPE_NOT_FOUND, and a known type without the
    // name gives NAME_NOT_FOUND. In the program, ZIP 135 stops at the type, while ZIPRES 136 gets
    // past it and stops at the name.
    struct Case {
        const char* what;
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } cases[] = {
        {"type the program lacks", nullptr, MAKEINTRESOURCEW(135), L"ZIP", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"numeric type the program lacks", nullptr, MAKEINTRESOURCEW(135), RT_GROUP_ICON, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"id the program lacks", nullptr, MAKEINTRESOURCEW(136), L"ZIPRES", ERROR_RESOURCE_NAME_NOT_FOUND},
        // The library's XML 105 is not the program's.
        {"other module's name", nullptr, MAKEINTRESOURCEW(105), L"XML", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"other module's type", library, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(10), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"string \"135\" is not the id 135", nullptr, L"135", L"ZIPRES", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"string name prefix", nullptr, L"Skin", L"XML", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"module without resources", bare, MAKEINTRESOURCEW(135), L"ZIPRES", ERROR_RESOURCE_DATA_NOT_FOUND},
        {"no name", nullptr, nullptr, L"ZIPRES", ERROR_INVALID_PARAMETER},
        {"empty type", nullptr, MAKEINTRESOURCEW(135), L"", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }

    // Handles FindResourceW never gave are refused, not dereferenced.
    for (HRSRC bogus : {static_cast<HRSRC>(nullptr), reinterpret_cast<HRSRC>(static_cast<uintptr_t>(0x7ffffff0))}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(ERROR_SUCCESS);
        // An empty resource also has size 0, so only the last error marks this as a failure.
        EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // Null passes through, which lets callers nest LockResource(LoadResource(...)) and check only
    // the final pointer.
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST(EmbeddedResources, LargeBlobIsByteExact) {
    const std::vector<unsigned char> expected = ResourceTestBlob();
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(2), RT_RCDATA);
    ASSERT_NE(info, nullptr) << GetLastError();
    // Must come before the comparison: std::equal reads expected.size() bytes from data and would
    // run past a shorter resource.
    ASSERT_EQ(SizeofResource(nullptr, info), expected.size());
    const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, info)));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data));
}

TEST(EmbeddedResources, RegistrationKeepsTheFirstOfTwoEqualKeysAndCanBeUndone) {
    // Static, so the bytes lie inside the program's module; an address outside any module is
    // refused, as the last check shows.
    static const char kExtra[] = "registered by hand";
    // The program already has ZIPRES 135: a second one is refused.
    EXPECT_EQ(JovRegisterEmbeddedResource(kExtra, sizeof kExtra, L"zipres", L"#135"), nullptr);
    EXPECT_EQ(Load(nullptr, MAKEINTRESOURCEW(135), L"ZIPRES").bytes, ReadDataFile("program_zipres.bin"));

    void* cookie = JovRegisterEmbeddedResource(kExtra, sizeof kExtra, L"TEXT", MAKEINTRESOURCEW(1));
    ASSERT_NE(cookie, nullptr);
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(1), L"TEXT");
    ASSERT_NE(info, nullptr);
    // The very same pointer comes back, so registration does not copy: the bytes must stay valid
    // as long as they are registered.
    EXPECT_EQ(LockResource(LoadResource(nullptr, info)), static_cast<const void*>(kExtra));
    JovUnregisterEmbeddedResource(cookie);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), L"TEXT"), nullptr);
    // This was the program's only TEXT entry, so the type goes with it and the error names the
    // type, not the name.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // The old handle is dead; it does not lead to the bytes any more.
    EXPECT_EQ(LoadResource(nullptr, info), nullptr);
    // Bytes outside any module cannot be registered.
    EXPECT_EQ(JovRegisterEmbeddedResource(reinterpret_cast<const void*>(0x10), 1, L"TEXT", L"X"), nullptr);
}

TEST(EmbeddedResources, UnloadedLibraryTakesItsResourcesAlong) {
    const std::string expected = ReadDataFile("plugin_zipres.bin");
    // The second round shows that the library's resources come back when it is loaded again after
    // a full unload.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        void* plugin = dlopen(RESOURCE_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << dlerror();
        HMODULE module = nullptr;
        // This lookup must not keep a reference to the plugin, since the single dlclose below has
        // to unload it.
        ASSERT_TRUE(GetModuleHandleExW(0, PluginName().c_str(), &module));
        Loaded loaded = Load(module, MAKEINTRESOURCEW(135), L"ZIPRES");
        ASSERT_TRUE(loaded.found) << GetLastError();
        EXPECT_EQ(loaded.bytes, expected);
        // Taken while the library is loaded, to be tried again as a stale handle after the unload.
        HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(135), L"ZIPRES");

        ASSERT_EQ(dlclose(plugin), 0);
        // RTLD_NOLOAD only returns a handle for a library that is already resident, so null proves
        // that it has really gone.
        ASSERT_EQ(dlopen(RESOURCE_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr) << "library still loaded";
        SetLastError(ERROR_SUCCESS);
        // The stale module handle is answered like a module that carries no resources.
        EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(135), L"ZIPRES"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
        EXPECT_EQ(LoadResource(module, info), nullptr);
        EXPECT_EQ(SizeofResource(module, info), 0u);
        HMODULE gone = reinterpret_cast<HMODULE>(1);
        EXPECT_FALSE(GetModuleHandleExW(0, PluginName().c_str(), &gone));
        EXPECT_EQ(gone, nullptr);
    }
}

TEST(EmbeddedResources, LookupsRaceSafelyWithLibrariesComingAndGoing) {
    const std::string expected = ReadDataFile("program_zipres.bin");
    std::atomic<bool> stop{false};
    // Readers only count their failures; the main thread checks the total once after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The readers look up the program's own entry, which must stay findable while the
                // plugin's entries come and go.
                HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(135), L"ZIPRES");
                const void* data = info ? LockResource(LoadResource(nullptr, info)) : nullptr;
                // The size is compared before the string is built, so no more bytes are read than
                // the resource has.
                if (data == nullptr || SizeofResource(nullptr, info) != expected.size() ||
                    std::string(static_cast<const char*>(data), expected.size()) != expected) {
                    ++failures;
                }
            }
        });
    }
    // A flag instead of ASSERT: leaving the test here would destroy joinable threads, and that
    // ends the process through std::terminate.
    bool loaded = true;
    for (int i = 0; i < 20 && loaded; ++i) {
        void* plugin = dlopen(RESOURCE_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        loaded = plugin != nullptr;
        if (loaded) dlclose(plugin);
    }
    // Has to precede the joins, because the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
