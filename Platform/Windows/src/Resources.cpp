// Embedded resources and module handles.
//
// Each embedded blob registers itself from a static constructor of the module
// that carries it, keyed by that module's handle: the executable's token from
// GetModuleHandleW(nullptr), or a shared library's load address (what a DLL's
// HMODULE is on Windows). A library that is unloaded takes its entries along,
// so no handle ever leads into unmapped memory.
#include "NoCase.h"
#include "WinBase.h"
#include "WinResource.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cwctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

// A type or a name: a numeric id or an upper-cased string.
struct ResourceKey {
    bool numeric = false;
    WORD id = 0;
    std::wstring text;

    bool operator==(const ResourceKey& other) const {
        return numeric == other.numeric && (numeric ? id == other.id : text == other.text);
    }
};

// Windows' reading of a type or name argument: a small integer is an id,
// "#123" is the id 123, anything else a string compared without case.
std::optional<ResourceKey> ParseKey(LPCWSTR value) {
    ResourceKey key;
    if (IS_INTRESOURCE(value)) {
        if (value == nullptr) return std::nullopt;
        key.numeric = true;
        key.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
        return key;
    }
    std::wstring text(value);
    if (text.empty()) return std::nullopt;
    if (text.size() > 1 && text[0] == L'#') {
        unsigned long id = 0;
        bool digits = true;
        for (size_t i = 1; i < text.size() && digits; ++i) {
            if (text[i] < L'0' || text[i] > L'9') {
                digits = false;
            } else {
                id = id * 10 + static_cast<unsigned long>(text[i] - L'0');
                if (id > 0xFFFF) digits = false;
            }
        }
        if (digits && id != 0) {
            key.numeric = true;
            key.id = static_cast<WORD>(id);
            return key;
        }
    }
    key.text = jov::text::ToUpperAscii(std::move(text));
    return key;
}

struct Entry {
    HMODULE module;
    ResourceKey type;
    ResourceKey name;
    const void* data;
    size_t size;
};

// All registered resources of the process. Handles (HRSRC, cookies) are entry
// numbers that are never given twice, so a stale handle finds nothing.
struct Registry {
    std::mutex lock;
    std::map<uintptr_t, Entry> entries;
    uintptr_t next = 0x1000;
};

Registry& Resources() {
    // Never destroyed: libraries unregister from their static destructors,
    // which may run after this file's would have.
    static Registry* registry = new Registry;
    return *registry;
}

const void* BaseOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

// Load address of the executable: its program headers lie in its first
// mapping.
const void* ExecutableBase() {
    static const void* base = BaseOf(reinterpret_cast<const void*>(::getauxval(AT_PHDR)));
    return base;
}

HMODULE ExecutableModule() { return GetModuleHandleW(nullptr); }

// The handle of the module holding `address`; null when none does.
HMODULE ModuleOfAddress(const void* address) {
    const void* base = BaseOf(address);
    if (base == nullptr) return nullptr;
    if (base == ExecutableBase()) return ExecutableModule();
    return reinterpret_cast<HMODULE>(const_cast<void*>(base));
}

HMODULE Normalize(HMODULE module) { return module == nullptr ? ExecutableModule() : module; }

std::wstring Widen(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring FileNameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "libJOVCResource.so", "libJOVCResource.so.1" -> "jovcresource".
std::wstring LibraryStem(const std::wstring& fileName) {
    std::wstring stem = jov::text::ToLowerAscii(fileName);
    if (size_t so = stem.find(L".so"); so != std::wstring::npos &&
                                       (so + 3 == stem.size() || stem[so + 3] == L'.')) {
        stem.resize(so);
    }
    if (stem.rfind(L"lib", 0) == 0 && stem.size() > 3) stem.erase(0, 3);
    return stem;
}

struct NameSearch {
    std::wstring stem;    // what the loaded library's stem must equal
    std::wstring exact;   // or its whole file name (lower case)
    const void* base = nullptr;
};

int MatchLoadedLibrary(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<NameSearch*>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;  // the executable
    std::wstring file = FileNameOf(Widen(info->dlpi_name));
    if (jov::text::ToLowerAscii(file) != search->exact && LibraryStem(file) != search->stem) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            search->base = BaseOf(reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
            return search->base != nullptr ? 1 : 0;
        }
    }
    return 0;
}

std::wstring ExecutableStem() {
    std::string path(PATH_MAX, '\0');
    ssize_t len = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (len <= 0) return {};
    path.resize(static_cast<size_t>(len));
    std::wstring name = jov::text::ToLowerAscii(FileNameOf(Widen(path.c_str())));
    if (EndsWith(name, L".exe")) name.resize(name.size() - 4);
    return name;
}

HMODULE ModuleOfName(LPCWSTR moduleName) {
    std::wstring name = jov::text::ToLowerAscii(FileNameOf(moduleName));
    if (name.empty()) return nullptr;
    // Windows appends ".dll" to a name without extension; a trailing dot
    // says "no extension".
    if (name.back() == L'.') {
        name.pop_back();
    } else if (name.find(L'.') == std::wstring::npos) {
        name += L".dll";
    }
    if (EndsWith(name, L".exe")) {
        std::wstring stem = name.substr(0, name.size() - 4);
        return !stem.empty() && stem == ExecutableStem() ? ExecutableModule() : nullptr;
    }
    NameSearch search;
    search.exact = name;
    search.stem = EndsWith(name, L".dll") ? LibraryStem(name.substr(0, name.size() - 4)) : LibraryStem(name);
    ::dl_iterate_phdr(MatchLoadedLibrary, &search);
    return reinterpret_cast<HMODULE>(const_cast<void*>(search.base));
}

}  // namespace

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMODULE found;
    if (moduleName == nullptr) {
        found = ExecutableModule();
    } else if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        found = ModuleOfAddress(moduleName);
    } else {
        found = ModuleOfName(moduleName);
    }
    *module = found;
    if (found == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD /*language*/) {
    std::optional<ResourceKey> typeKey = ParseKey(type);
    std::optional<ResourceKey> nameKey = ParseKey(name);
    if (!typeKey || !nameKey) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    module = Normalize(module);
    Registry& registry = Resources();
    std::lock_guard<std::mutex> guard(registry.lock);
    bool moduleHasResources = false;
    bool typeFound = false;
    for (const auto& [id, entry] : registry.entries) {
        if (entry.module != module) continue;
        moduleHasResources = true;
        if (!(entry.type == *typeKey)) continue;
        typeFound = true;
        if (entry.name == *nameKey) return reinterpret_cast<HRSRC>(id);
    }
    SetLastError(!moduleHasResources ? ERROR_RESOURCE_DATA_NOT_FOUND
                 : !typeFound        ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                     : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return FindResourceExW(module, type, name, 0);
}

namespace {

// Looks an entry up by its handle; false (and ERROR_INVALID_HANDLE) for a
// handle that is not, or no longer, registered.
bool LookUp(HRSRC resource, Entry& out) {
    Registry& registry = Resources();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto it = registry.entries.find(reinterpret_cast<uintptr_t>(resource));
    if (resource == nullptr || it == registry.entries.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    out = it->second;
    return true;
}

}  // namespace

HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
    // As on Windows, the loaded handle is the address of the bytes.
    Entry entry{};
    if (!LookUp(resource, entry)) return nullptr;
    return const_cast<void*>(entry.data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE /*module*/, HRSRC resource) {
    Entry entry{};
    if (!LookUp(resource, entry)) return 0;
    // A resource section cannot describe more than 4 GiB; the build refuses
    // such files, so the size always fits.
    return static_cast<DWORD>(entry.size);
}

BOOL FreeResource(HGLOBAL /*data*/) { return FALSE; }

void* JovRegisterEmbeddedResource(const void* data, size_t size, LPCWSTR type, LPCWSTR name) {
    std::optional<ResourceKey> typeKey = ParseKey(type);
    std::optional<ResourceKey> nameKey = ParseKey(name);
    HMODULE module = ModuleOfAddress(data);
    if (!typeKey || !nameKey || module == nullptr || size > 0xFFFFFFFFu) return nullptr;
    Registry& registry = Resources();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const auto& [id, entry] : registry.entries) {
        if (entry.module == module && entry.type == *typeKey && entry.name == *nameKey) return nullptr;
    }
    uintptr_t id = registry.next;
    registry.next += 0x10;
    registry.entries.emplace(id, Entry{module, *typeKey, *nameKey, data, size});
    return reinterpret_cast<void*>(id);
}

void JovUnregisterEmbeddedResource(void* cookie) {
    if (cookie == nullptr) return;
    Registry& registry = Resources();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.entries.erase(reinterpret_cast<uintptr_t>(cookie));
}
