// One handler of a control's event source: a callable that takes the event
// record (TNotifyUI* or TEventUI*) and answers whether it may go on. Handlers
// made from the same object and member function compare equal, so they can
// be removed again.
#pragma once

#include "UIDefine.h"

#include <cstring>
#include <functional>
#include <string>

namespace DuiLib {

class DUILIB_API CDelegate {
public:
    typedef std::function<bool(void*)> Function;

    CDelegate() = default;
    // A handler without identity (never equal to another one).
    explicit CDelegate(Function fn) : m_fn(std::move(fn)) {}
    CDelegate(Function fn, const void* pObject, std::string key)
        : m_fn(std::move(fn)), m_pObject(pObject), m_key(std::move(key)) {}

    bool operator()(void* param) const { return m_fn ? m_fn(param) : true; }
    explicit operator bool() const { return static_cast<bool>(m_fn); }
    bool Equals(const CDelegate& other) const {
        return !m_key.empty() && m_pObject == other.m_pObject && m_key == other.m_key;
    }

private:
    Function m_fn;
    const void* m_pObject = nullptr;
    std::string m_key;
};

// A handler from an object and one of its member functions taking the
// event record.
template <class O, class T>
CDelegate MakeDelegate(O* pObject, bool (T::*pFn)(void*)) {
    std::string key(sizeof(pFn), '\0');
    std::memcpy(key.data(), &pFn, sizeof(pFn));
    key.insert(0, 1, 'm');
    return CDelegate([pObject, pFn](void* param) { return (static_cast<T*>(pObject)->*pFn)(param); },
                     static_cast<const void*>(pObject), std::move(key));
}

// A handler from a free function.
inline CDelegate MakeDelegate(bool (*pFn)(void*)) {
    std::string key(sizeof(pFn), '\0');
    std::memcpy(key.data(), &pFn, sizeof(pFn));
    key.insert(0, 1, 'f');
    return CDelegate([pFn](void* param) { return pFn(param); }, nullptr, std::move(key));
}

}  // namespace DuiLib
