// LoadLibraryW / FreeLibrary / GetProcAddress over the dynamic loader. A
// module handle is the library's load address, as GetModuleHandleExW and
// the resource calls use it; the loader's own handles stay in here.
#include "WinBase.h"
#include "WinResource.h"

#include "Processes.h"
#include "Utf8Text.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Loaded {
    void* handle = nullptr;  // from dlopen, one reference per LoadLibraryW
    int references = 0;
};

struct LoadedTable {
    std::mutex lock;
    std::map<HMODULE, Loaded> modules;
};

LoadedTable& Table() {
    static auto* table = new LoadedTable;
    return *table;
}

std::string ExecutableFolder() {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return {};
    path.resize(static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

// The files a Windows library name may stand for, in search order. Names
// without a folder go first to the executable's folder, then to the loader.
std::vector<std::string> Candidates(const std::string& name) {
    std::string folder;
    std::string file = name;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        folder = name.substr(0, slash);
        file = name.substr(slash + 1);
    }
    std::vector<std::string> names;
    if (!file.empty() && file.back() == '.') {
        file.pop_back();  // a trailing dot says "no extension"
        names.push_back(file);
    } else if (file.find('.') == std::string::npos || jov::text::EndsWithNoCase(file, ".dll")) {
        std::string stem = jov::text::EndsWithNoCase(file, ".dll") ? file.substr(0, file.size() - 4) : file;
        for (const std::string& s : {stem, jov::text::ToLowerAscii(stem)}) {
            names.push_back("lib" + s + ".so");
            names.push_back(s + ".so");
        }
    } else {
        names.push_back(file);
    }
    std::vector<std::string> out;
    if (slash != std::string::npos) {
        for (const auto& n : names) out.push_back((folder.empty() ? "" : folder) + "/" + n);
        return out;
    }
    std::string exeFolder = ExecutableFolder();
    for (const auto& n : names) out.push_back(exeFolder + "/" + n);
    for (const auto& n : names) out.push_back(n);  // the loader's search path
    return out;
}

// The load address of what dlopen gave, found the way GetModuleHandleExW
// finds a module from an address.
HMODULE BaseOf(void* handle) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    Dl_info info{};
    if (::dladdr(map->l_ld, &info) == 0) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (fileName == nullptr || *fileName == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = jov::process::NativePath(fileName);
    if (jov::text::EndsWithNoCase(name, ".exe")) {
        HMODULE self = nullptr;
        if (GetModuleHandleExW(0, fileName, &self)) return self;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (const std::string& candidate : Candidates(name)) {
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        HMODULE module = BaseOf(handle);
        if (module == nullptr) {
            ::dlclose(handle);
            continue;
        }
        LoadedTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        Loaded& entry = table.modules[module];
        if (entry.handle != nullptr) {
            ::dlclose(handle);  // the loader counts once per entry here
        } else {
            entry.handle = handle;
        }
        ++entry.references;
        return module;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (module == GetModuleHandleW(nullptr)) return TRUE;
    void* unload = nullptr;
    {
        LoadedTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.modules.find(module);
        if (it == table.modules.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.references == 0) {
            unload = it->second.handle;
            table.modules.erase(it);
        }
    }
    // Outside the lock: the library's static destructors may call back in.
    if (unload != nullptr) ::dlclose(unload);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (procName == nullptr || IS_INTRESOURCE(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* handle = nullptr;
    if (module == nullptr || module == GetModuleHandleW(nullptr)) {
        handle = ::dlopen(nullptr, RTLD_LAZY);
    } else {
        // Any loaded library, also one found by GetModuleHandleExW: reopen it
        // by its file without loading anything new.
        Dl_info info{};
        if (::dladdr(module, &info) != 0 && info.dli_fbase == module && info.dli_fname != nullptr) {
            handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        }
    }
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The loader also searches the module's dependencies; Windows looks at
    // the module's own exports only.
    struct link_map* own = nullptr;
    void* symbol = ::dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 ? ::dlsym(handle, procName) : nullptr;
    Dl_info info{};
    struct link_map* where = nullptr;
    if (symbol != nullptr &&
        (::dladdr1(symbol, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0 || where != own))
        symbol = nullptr;
    ::dlclose(handle);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}
