// Test support for facades: the part of the client's registry a facade
// reaches, and an observer that counts the packets the network manager
// hands it.
#pragma once

#include "CFacadeBase.h"
#include "CNetWorkManager.h"
#include "LogServerSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

class CPacket;

namespace jov::testing {

// Hands out the facades a test put in it; null for the others. A facade is
// put in by its registered class (`registry.Set<CLoginFacade>(&counting)`
// for an object of a class derived from it), so that what GetFacade hands
// out is exactly the pointer FacadeOf converts back.
class TestRegistry : public CFacadeBase {
public:
    void* GetFacade(int id) override {
        auto it = m_objects.find(id);
        return it == m_objects.end() ? nullptr : it->second;
    }
    template <RegisteredFacade Facade>
    void Set(Facade* facade) {
        m_objects[static_cast<int>(FacadeIdOf<Facade>::value)] = facade;
    }
    // The registry has no facade of that class any more.
    template <RegisteredFacade Facade>
    void Clear() {
        m_objects.erase(static_cast<int>(FacadeIdOf<Facade>::value));
    }

private:
    std::map<int, void*> m_objects;
};

// A facade of class `Facade` that also counts the packets it is given.
template <class Facade>
class CountingFacade : public Facade {
public:
    using Facade::Facade;
    void Process(CPacket* packet) override {
        Facade::Process(packet);
        {
            std::lock_guard lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool WaitForCount(int count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    int Count() {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// The Initialize results of a facade that observes the log channel: 1
// without a registry, 0 when the registry has no network manager.
template <class Facade>
void ExpectInitializeNeedsANetworkManager() {
    Facade alone(nullptr);
    EXPECT_EQ(1, alone.Initialize());
    alone.Release();

    TestRegistry empty;
    Facade withoutManager(&empty);
    EXPECT_EQ(0, withoutManager.Initialize());
    withoutManager.Release();
}

// A facade is handed the packets of log-channel server `serverId` from its
// Initialize to its Release. The server is started here only to see what
// the facade is attached to.
template <class Facade>
void ExpectObservesServerUntilReleased(int serverId) {
    LogServerSink sink;
    sink.Start();
    CNetWorkManager manager(60000, 3000, 3000);
    ASSERT_EQ(1, manager.Initialize());
    ASSERT_EQ(1, manager.StartNetWork(serverId, LogServerSink::Address(), sink.Port()));
    ASSERT_TRUE(sink.WaitForConnections(1));
    TestRegistry registry;
    registry.Set(&manager);
    CountingFacade<Facade> facade(&registry);

    EXPECT_EQ(1, facade.Initialize());
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"1"}})"));
    ASSERT_TRUE(facade.WaitForCount(1));

    facade.Release();
    // A packet after the release reaches nobody; a second observer shows
    // that the channel still delivers.
    CountingFacade<Facade> witness(&registry);
    ASSERT_EQ(1, witness.Initialize());
    ASSERT_TRUE(sink.SendToClient(0, R"({"head":{},"body":{"a":"2"}})"));
    ASSERT_TRUE(witness.WaitForCount(1));
    EXPECT_EQ(1, facade.Count());
    witness.Release();
    manager.Close();
}

}  // namespace jov::testing
