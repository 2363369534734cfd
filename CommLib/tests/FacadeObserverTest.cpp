// The registry and observer interfaces as their users hold them: through the
// base pointer, with null for an id that has no object.
#include <gtest/gtest.h>

#include <map>

#include "CFacadeBase.h"
#include "CNetWorkManager.h"
#include "CObserverBase.h"

namespace {

class Registry : public CFacadeBase {
public:
    explicit Registry(bool* destroyed) : m_destroyed(destroyed) {}
    ~Registry() override { *m_destroyed = true; }
    void Add(int id, void* facade) { m_facades[id] = facade; }
    void* GetFacade(int id) override {
        auto found = m_facades.find(id);
        return found == m_facades.end() ? nullptr : found->second;
    }

private:
    bool* m_destroyed;
    std::map<int, void*> m_facades;
};

class Listener : public CObserverBase {
public:
    explicit Listener(int* seen) : m_seen(seen) {}
    void Process(CPacket* packet) override { *m_seen += packet == nullptr ? 1 : 2; }

private:
    int* m_seen;
};

// Only the registered classes can be asked for: another class, or one
// derived from a registered class (whose pointer would not be the one the
// registry stores), does not compile.
class DerivedManager : public CNetWorkManager {};
template <class T>
concept Askable = requires(CFacadeBase* registry) { FacadeOf<T>(registry); };
static_assert(Askable<CNetWorkManager>);
static_assert(!Askable<DerivedManager>);
static_assert(!Askable<Listener>);
static_assert(!Askable<int>);
static_assert(static_cast<int>(FacadeIdOf<CNetWorkManager>::value) == 0);
static_assert(static_cast<int>(FacadeIdOf<CBrowserFacade>::value) == 9);

}  // namespace

TEST(FacadeObserver, TheTypedAccessorAsksForTheClassId) {
    bool destroyed = false;
    Registry registry(&destroyed);
    EXPECT_EQ(nullptr, FacadeOf<CNetWorkManager>(&registry));
    EXPECT_EQ(nullptr, FacadeOf<CNetWorkManager>(nullptr));
    // What is under id 0 is handed out as the network manager, whatever
    // else is registered.
    auto* manager = reinterpret_cast<CNetWorkManager*>(0x40);
    registry.Add(0, manager);
    registry.Add(1, &destroyed);
    EXPECT_EQ(manager, FacadeOf<CNetWorkManager>(&registry));
    EXPECT_EQ(manager, registry.Get<CNetWorkManager>());
}

TEST(FacadeObserver, UsedThroughTheirBases) {
    bool destroyed = false;
    int login = 7;
    CFacadeBase* registry = new Registry(&destroyed);
    static_cast<Registry*>(registry)->Add(1, &login);
    EXPECT_EQ(registry->GetFacade(1), &login);
    EXPECT_EQ(registry->GetFacade(6), nullptr);
    delete registry;
    EXPECT_TRUE(destroyed);

    int seen = 0;
    Listener listener(&seen);
    CObserverBase& observer = listener;
    observer.Process(nullptr);
    EXPECT_EQ(seen, 1);
}
