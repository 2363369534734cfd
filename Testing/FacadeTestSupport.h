// Test support for facades: the part of the client's registry a facade
// reaches, and an observer that counts the packets the network manager
// hands it.
#pragma once

#include "CFacadeBase.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

class CPacket;

namespace jov::testing {

// Hands out the objects a test put under their ids; null for the others.
class TestRegistry : public CFacadeBase {
public:
    void* GetFacade(int id) override {
        auto it = m_objects.find(id);
        return it == m_objects.end() ? nullptr : it->second;
    }
    void Set(int id, void* object) { m_objects[id] = object; }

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

}  // namespace jov::testing
