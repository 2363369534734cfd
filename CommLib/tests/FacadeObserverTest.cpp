// The registry and observer interfaces as their users hold them: through the
// base pointer, with null for an id that has no object.
#include <gtest/gtest.h>

#include <map>

#include "CFacadeBase.h"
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

}  // namespace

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
