/*
 * Keeps one getter function for each kind of sub-window manager, guarded by a single mutex for
 * registration and lookup.
 */
#include "SubWindowOpener.h"

#include <mutex>

namespace Browser {

namespace {

struct Getters {
    std::mutex mutex;
    std::function<SubWindowOpener*()> payment;
    std::function<SubWindowOpener*()> commonTab;

    std::function<SubWindowOpener*()>& Of(SubWindowOpener::Kind kind) {
        return kind == SubWindowOpener::Kind::Payment ? payment : commonTab;
    }
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
Getters& TheGetters() {
    static Getters getters;
    return getters;
}

}  // namespace

SubWindowOpener* SubWindowOpener::GetInstance(Kind kind) {
    std::function<SubWindowOpener*()> getter;
    {
        Getters& getters = TheGetters();
        std::lock_guard lock(getters.mutex);
        // A copy, so that a SetInstance running meanwhile cannot destroy the function while it is
        // being called.
        getter = getters.Of(kind);
    }
    // Called outside the lock: a getter may make its manager on first use.
    return getter ? getter() : nullptr;
}

void SubWindowOpener::SetInstance(Kind kind, std::function<SubWindowOpener*()> getter) {
    Getters& getters = TheGetters();
    std::lock_guard lock(getters.mutex);
    getters.Of(kind) = std::move(getter);
}

}  // namespace Browser
