// COM automation types: BSTRs (length-prefixed, NULs allowed), VARIANT life
// cycle, and an IDispatch written against the header as a page's external
// object would be.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A dispatch object with one method, "Echo" (id 1), that returns its one
// argument; it counts its references so tests can see them taken and given
// back.
class EchoDispatch final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = std::wcscmp(names[i], L"Echo") == 0 ? 1 : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        if (member != 1 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        return result ? VariantCopy(result, &params->rgvarg[0]) : S_OK;
    }
    ULONG refs = 1;
};

TEST(UserAutomation, BstrKeepsItsLengthInItsPrefixAndMayHoldNuls) {
    const OLECHAR text[] = {L'a', L'\0', L'b', L'\0', L'c'};
    BSTR withNuls = SysAllocStringLen(text, 5);
    ASSERT_NE(withNuls, nullptr);
    EXPECT_EQ(SysStringLen(withNuls), 5u);
    EXPECT_EQ(SysStringByteLen(withNuls), 5u * sizeof(OLECHAR));
    EXPECT_EQ(std::wstring(withNuls, SysStringLen(withNuls)), std::wstring(text, 5));
    EXPECT_EQ(withNuls[5], L'\0');  // terminated after the length as well
    EXPECT_EQ(std::wcslen(withNuls), 1u);  // and readable as a C string up to its first NUL
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(withNuls) - sizeof prefix, sizeof prefix);
    EXPECT_EQ(prefix, 5u * sizeof(OLECHAR));
    SysFreeString(withNuls);

    BSTR plain = SysAllocString(L"h\u00e9llo");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(SysStringLen(plain), 5u);
    EXPECT_EQ(std::wstring(plain), L"h\u00e9llo");
    SysFreeString(plain);

    BSTR empty = SysAllocString(L"");
    ASSERT_NE(empty, nullptr);  // an empty string is not a null one
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], L'\0');
    SysFreeString(empty);

    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(std::wstring(zeros, 3), std::wstring(3, L'\0'));
    SysFreeString(zeros);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    // A length whose byte count cannot be held by the prefix is refused.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr);
}

TEST(UserAutomation, ReallocatingABstrMayCopyFromItself) {
    BSTR s = SysAllocString(L"hello world");
    ASSERT_TRUE(SysReAllocStringLen(&s, s + 6, 5));  // the source is inside the old string
    EXPECT_EQ(std::wstring(s, SysStringLen(s)), L"world");
    ASSERT_TRUE(SysReAllocString(&s, L"again"));
    EXPECT_EQ(std::wstring(s), L"again");
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
}

TEST(UserAutomation, VariantClearFreesWhatTheVariantOwns) {
    VARIANT v;
    std::memset(&v, 0xAB, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
    EXPECT_EQ(VariantClear(&v), S_OK);

    // A BSTR is freed (the address sanitizer reports it if it is not).
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(L"owned");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
    EXPECT_EQ(V_BSTR(&v), nullptr);

    // An interface gives its reference back; a reference by address is not
    // the variant's to free.
    EchoDispatch object;
    object.AddRef();
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = &object;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs, 1u);
    BSTR notOwned = SysAllocString(L"mine");
    V_VT(&v) = VT_BSTR | VT_BYREF;
    v.pbstrVal = &notOwned;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(std::wstring(notOwned), L"mine");
    SysFreeString(notOwned);

    // A type it does not know is refused and left alone.
    V_VT(&v) = 0x0FFF;
    v.lVal = 7;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(V_VT(&v), 0x0FFF);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);

    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = VARIANT_TRUE;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
}

TEST(UserAutomation, VariantCopyDuplicatesStringsAndReferences) {
    VARIANT source, dest;
    VariantInit(&source);
    VariantInit(&dest);
    const OLECHAR text[] = {L'x', L'\0', L'y'};
    V_VT(&source) = VT_BSTR;
    V_BSTR(&source) = SysAllocStringLen(text, 3);
    V_VT(&dest) = VT_BSTR;
    V_BSTR(&dest) = SysAllocString(L"replaced and freed");
    ASSERT_EQ(VariantCopy(&dest, &source), S_OK);
    ASSERT_EQ(V_VT(&dest), VT_BSTR);
    EXPECT_NE(V_BSTR(&dest), V_BSTR(&source));
    EXPECT_EQ(std::wstring(V_BSTR(&dest), SysStringLen(V_BSTR(&dest))), std::wstring(text, 3));
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(VariantClear(&dest), S_OK);

    // Copying a variant over one holding the same object's last reference
    // must not let the object go in between.
    EchoDispatch object;  // refs 1: held by `dest` below
    V_VT(&dest) = VT_DISPATCH;
    V_DISPATCH(&dest) = &object;
    V_VT(&source) = VT_DISPATCH;
    V_DISPATCH(&source) = &object;
    object.AddRef();  // and one by `source`
    ASSERT_EQ(VariantCopy(&dest, &source), S_OK);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(VariantClear(&dest), S_OK);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(object.refs, 0u);
}

TEST(UserAutomation, DispatchObjectIsCalledByName) {
    EchoDispatch object;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(object.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(object.refs, 2u);

    OLECHAR echo[] = L"Echo";
    OLECHAR missing[] = L"Missing";
    LPOLESTR names[] = {echo, missing};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = SysAllocString(L"ping");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    ASSERT_EQ(dispatch->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                               nullptr, nullptr),
              S_OK);
    ASSERT_EQ(V_VT(&result), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&result)), L"ping");
    EXPECT_EQ(dispatch->Invoke(42, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                               nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    VariantClear(&arg);
    VariantClear(&result);
    dispatch->Release();
    EXPECT_EQ(object.refs, 1u);
    EXPECT_FALSE(IsEqualIID(IID_IDispatch, IID_IUnknown));
}

}  // namespace
