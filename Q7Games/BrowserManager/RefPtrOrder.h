// Orders counted references by the address of the object they point to, for
// the sets of windows and delegates that must not hold one object twice.
#pragma once

#include "BrowserEngine.h"

#include <functional>

namespace Browser {

struct RefPtrOrder {
    template <class T>
    bool operator()(const CefRefPtr<T>& a, const CefRefPtr<T>& b) const {
        return std::less<T*>()(a.get(), b.get());
    }
};

}  // namespace Browser
