// BSTRs and VARIANTs. A BSTR is one allocation: a 32-bit byte length, the
// characters, then a NUL character; the pointer handed out is the first
// character, so it reads as an ordinary wide string as well.
#include "OleAuto.h"
#include "WinBase.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

const IID IID_IDispatch = {0x6a0b1c00, 0x4e1f, 0x4d2a, {0x9c, 0x11, 0x5a, 0x0f, 0x00, 0x00, 0x00, 0x02}};
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

// The prefix is padded to a character's alignment, its last four bytes
// holding the length.
constexpr size_t kPrefix = sizeof(OLECHAR) > sizeof(uint32_t) ? sizeof(OLECHAR) : sizeof(uint32_t);
constexpr uint32_t kMaxLength = (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

unsigned char* Block(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kPrefix; }

uint32_t ByteLength(BSTR bstr) {
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(bstr) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

bool KnownType(VARTYPE vt) {
    if (vt & VT_BYREF) vt = static_cast<VARTYPE>(vt & ~VT_BYREF);
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR:
        case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_I1:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
            return true;
        default:
            return false;
    }
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxLength) return nullptr;
    size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    uint32_t stored = static_cast<uint32_t>(bytes);
    std::memcpy(block + kPrefix - sizeof(uint32_t), &stored, sizeof stored);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text != nullptr)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = L'\0';
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    size_t length = 0;
    while (text[length] != L'\0') ++length;
    if (length > kMaxLength) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
    if (bstr == nullptr) return FALSE;
    // The new copy is made first: `text` may point into the old string.
    BSTR fresh = SysAllocStringLen(text, length);
    if (fresh == nullptr) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* bstr, const OLECHAR* text) {
    if (bstr == nullptr) return FALSE;
    if (text == nullptr) {
        SysFreeString(*bstr);
        *bstr = nullptr;
        return TRUE;
    }
    size_t length = 0;
    while (text[length] != L'\0') ++length;
    if (length > kMaxLength) return FALSE;
    return SysReAllocStringLen(bstr, text, static_cast<UINT>(length));
}

void SysFreeString(BSTR bstr) {
    if (bstr != nullptr) std::free(Block(bstr));
}

UINT SysStringLen(BSTR bstr) { return bstr ? ByteLength(bstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? ByteLength(bstr) : 0; }

void VariantInit(VARIANTARG* variant) {
    if (variant == nullptr) return;
    std::memset(variant, 0, sizeof *variant);
    variant->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* variant) {
    if (variant == nullptr) return E_INVALIDARG;
    if (!KnownType(variant->vt)) return DISP_E_BADVARTYPE;
    switch (variant->vt) {
        case VT_BSTR:
            SysFreeString(variant->bstrVal);
            break;
        case VT_DISPATCH:
            if (variant->pdispVal) variant->pdispVal->Release();
            break;
        case VT_UNKNOWN:
            if (variant->punkVal) variant->punkVal->Release();
            break;
        default:
            break;  // values, and VT_BYREF pointers the variant does not own
    }
    VariantInit(variant);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
    if (dest == nullptr || source == nullptr) return E_INVALIDARG;
    if (!KnownType(source->vt)) return DISP_E_BADVARTYPE;
    if (dest == source) return S_OK;
    VARIANT copy = *source;
    if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    }
    // The reference is added before dest is cleared: dest may hold the last
    // reference to the same object.
    if (copy.vt == VT_DISPATCH && copy.pdispVal) copy.pdispVal->AddRef();
    if (copy.vt == VT_UNKNOWN && copy.punkVal) copy.punkVal->AddRef();
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}
