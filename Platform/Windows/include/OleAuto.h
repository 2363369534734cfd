// Functions on the COM automation types of OAIdl.h: BSTR allocation and
// VARIANT life cycle.
#pragma once

#include "OAIdl.h"

// A copy of the NUL-terminated text; null for null text (or no memory).
WINBASEAPI BSTR SysAllocString(const OLECHAR* text);
// `length` characters, which may include NULs; text null gives that many
// zero characters. Null when the length does not fit (or no memory).
WINBASEAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Replaces *bstr with a new copy (freeing the old one); FALSE and *bstr
// unchanged when the new one cannot be made.
WINBASEAPI INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
WINBASEAPI INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
WINBASEAPI void SysFreeString(BSTR bstr);
// Length in characters / bytes from the prefix (0 for null), NULs included.
WINBASEAPI UINT SysStringLen(BSTR bstr);
WINBASEAPI UINT SysStringByteLen(BSTR bstr);

// Makes the variant VT_EMPTY without freeing anything it held.
WINBASEAPI void VariantInit(VARIANTARG* variant);
// Frees what the variant owns (its BSTR, its reference on an interface;
// nothing for VT_BYREF values) and makes it VT_EMPTY. DISP_E_BADVARTYPE for
// a type this subset does not know (the variant is left as it was).
WINBASEAPI HRESULT VariantClear(VARIANTARG* variant);
// Clears `dest`, then copies `source` into it (a new BSTR, an added
// reference).
WINBASEAPI HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
