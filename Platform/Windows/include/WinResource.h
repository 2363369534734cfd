// Embedded resources of the Windows API subset: blobs linked into a module
// (the executable or a shared library) and found by type and name.
//
// A resource is put into a module at build time with the CMake function
// jov_embed_resource (cmake/JovResources.cmake), which links the file's bytes
// into the module and registers them when the module is loaded; unloading
// the module removes its resources again.
//
// Types and names are numeric ids (MAKEINTRESOURCEW) or strings; strings are
// compared without regard to case, and "#135" stands for the id 135, as on
// Windows. The module handle of the executable is GetModuleHandleW(nullptr)
// (a null module means the executable too); a shared library's handle is its
// load address, which GetModuleHandleExW gives by name or from an address.
#pragma once

#include "WinDef.h"

#include <cstddef>

struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

// ---- ids and predefined types ---------------------------------------------------
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

// ---- errors (GetLastError) -------------------------------------------------------
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L  // the module holds no resources
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

// ---- modules -----------------------------------------------------------------------
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// The handle of a loaded module: by name ("JOVCResource.dll" finds the loaded
// library libJOVCResource.so; a name without extension means ".dll"; the
// executable answers to its own file name with or without ".exe"), or with
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the module holding the address that
// `moduleName` carries. A null name is the executable. Modules are not
// reference-counted here, so the reference flags change nothing. On failure
// *module is null and GetLastError is ERROR_MOD_NOT_FOUND.
WINBASEAPI BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// ---- resources ---------------------------------------------------------------------
// Finds a resource of a module (null: the executable). Null when missing, with
// ERROR_RESOURCE_DATA_NOT_FOUND for a module without resources,
// ERROR_RESOURCE_TYPE_NOT_FOUND when the module has no resource of that type
// and ERROR_RESOURCE_NAME_NOT_FOUND when the type exists but not the name.
WINBASEAPI HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// Resources carry no language here: every language finds the one resource.
WINBASEAPI HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The resource's bytes (read-only, valid while the module stays loaded), or
// null with ERROR_INVALID_HANDLE for a handle FindResourceW did not give.
WINBASEAPI HGLOBAL LoadResource(HMODULE module, HRSRC resource);
WINBASEAPI LPVOID LockResource(HGLOBAL data);
// Size in bytes; 0 with ERROR_INVALID_HANDLE for an unknown handle.
WINBASEAPI DWORD SizeofResource(HMODULE module, HRSRC resource);
// Nothing to free: resources live as long as their module. Returns FALSE.
WINBASEAPI BOOL FreeResource(HGLOBAL data);

// ---- registration (called by the code jov_embed_resource generates) ---------------
// Registers `size` bytes at `data` as resource (type, name) of the module that
// holds `data`. Returns a cookie for JovUnregisterEmbeddedResource, or null
// when the entry could not be registered (the module already has a resource
// of that type and name, which keeps the first one).
WINBASEAPI void* JovRegisterEmbeddedResource(const void* data, size_t size, LPCWSTR type,
                                             LPCWSTR name);
WINBASEAPI void JovUnregisterEmbeddedResource(void* cookie);
