// Basics of the browser engine: reference counting, the counted pointer
// CefRefPtr and the engine string CefString.
//
// Reference counting: every engine interface derives (virtually) from
// CefBaseRefCounted, which counts by itself with an atomic counter and deletes
// the object when the last reference goes. A client class therefore needs
// nothing more than deriving from the interfaces it implements; a class that
// implements several interfaces still has exactly one counter.
// IMPLEMENT_REFCOUNTING(Class) is accepted for code written that way and
// expands to nothing that matters.
//
//   class MyHandler : public CefClient, public CefLoadHandler {
//       CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
//       IMPLEMENT_REFCOUNTING(MyHandler);
//   };
//   CefRefPtr<MyHandler> handler = new MyHandler();   // count 1
//
// Objects that must die on the engine's UI thread (windows, for instance)
// derive from CefRefCountedThreadSafe<T, CefDeleteOnUIThread> instead: the
// last Release on another thread posts the deletion to the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "BrowserEngineExport.h"

#define IMPLEMENT_REFCOUNTING(ClassName) static_assert(true, "")
#define DISALLOW_COPY_AND_ASSIGN(ClassName) \
    ClassName(const ClassName&) = delete;   \
    ClassName& operator=(const ClassName&) = delete

// The counting base of every engine interface (see above).
class CEF_EXPORT CefBaseRefCounted {
public:
    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference (the object is then deleted).
    bool Release() const {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    bool HasOneRef() const { return m_refCount.load(std::memory_order_acquire) == 1; }
    bool HasAtLeastOneRef() const { return m_refCount.load(std::memory_order_acquire) >= 1; }

protected:
    CefBaseRefCounted() = default;
    CefBaseRefCounted(const CefBaseRefCounted&) {}
    CefBaseRefCounted& operator=(const CefBaseRefCounted&) { return *this; }
    virtual ~CefBaseRefCounted() = default;

private:
    mutable std::atomic<int> m_refCount{0};
};

// A plain pointer that the callee must not keep.
template <class T>
using CefRawPtr = T*;

// Counted pointer for any type with AddRef()/Release().
template <class T>
class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* p) : m_ptr(p) { if (m_ptr) m_ptr->AddRef(); }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.m_ptr) {}
    CefRefPtr(CefRefPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <class U>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}
    ~CefRefPtr() { if (m_ptr) m_ptr->Release(); }

    CefRefPtr& operator=(const CefRefPtr& other) { return *this = other.m_ptr; }
    CefRefPtr& operator=(CefRefPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    CefRefPtr& operator=(T* p) {
        if (p) p->AddRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->Release();
        return *this;
    }
    CefRefPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    operator T*() const { return m_ptr; }
    void swap(CefRefPtr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

private:
    T* m_ptr = nullptr;
};

template <class T, class U>
bool operator==(const CefRefPtr<T>& a, const CefRefPtr<U>& b) { return a.get() == b.get(); }
template <class T, class U>
bool operator!=(const CefRefPtr<T>& a, const CefRefPtr<U>& b) { return a.get() != b.get(); }
template <class T>
bool operator==(const CefRefPtr<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <class T>
bool operator!=(const CefRefPtr<T>& a, std::nullptr_t) { return a.get() != nullptr; }

// Deletes an object on the engine's UI thread: at once when already there,
// else as a task posted to it (deleted at once when the engine is not
// running, since there is no UI thread to post to then).
struct CEF_EXPORT CefDeleteOnUIThread {
    template <class T>
    static void Destruct(const T* p) { DeleteLater([p] { delete p; }); }
    static void DeleteLater(std::function<void()> deleter);
};

struct CefDefaultDeleteTraits {
    template <class T>
    static void Destruct(const T* p) { delete p; }
};

// Thread-safe counting base for a class T that is not an engine interface
// (CRTP), with a choice of where the last release deletes it.
template <class T, class Traits = CefDefaultDeleteTraits>
class CefRefCountedThreadSafe {
public:
    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Traits::Destruct(static_cast<const T*>(this));
            return true;
        }
        return false;
    }
    bool HasOneRef() const { return m_refCount.load(std::memory_order_acquire) == 1; }

protected:
    CefRefCountedThreadSafe() = default;
    ~CefRefCountedThreadSafe() = default;

private:
    mutable std::atomic<int> m_refCount{0};
};

// The engine's string: wide text (one element per code point here), built
// from and turned into UTF-8 or wide text. UTF-8 that is not valid becomes
// U+FFFD replacement characters.
class CEF_EXPORT CefString {
public:
    CefString() = default;
    CefString(const std::wstring& text) : m_text(text) {}
    CefString(std::wstring&& text) : m_text(std::move(text)) {}
    CefString(const wchar_t* text) : m_text(text ? text : L"") {}
    CefString(const std::string& utf8) { FromString(utf8); }
    CefString(const char* utf8) { FromString(utf8 ? std::string(utf8) : std::string()); }

    // UTF-8 form; code points that cannot be encoded become U+FFFD.
    std::string ToString() const;
    std::wstring ToWString() const { return m_text; }
    void FromString(const std::string& utf8);
    void FromWString(const std::wstring& text) { m_text = text; }

    operator std::wstring() const { return m_text; }
    const wchar_t* c_str() const { return m_text.c_str(); }
    size_t length() const { return m_text.length(); }
    size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    void clear() { m_text.clear(); }
    int compare(const CefString& other) const { return m_text.compare(other.m_text); }
    const std::wstring& str() const { return m_text; }

    friend bool operator==(const CefString& a, const CefString& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const CefString& a, const CefString& b) { return a.m_text != b.m_text; }
    friend bool operator<(const CefString& a, const CefString& b) { return a.m_text < b.m_text; }

private:
    std::wstring m_text;
};
