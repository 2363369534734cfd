/*
 * Keeps one process-wide window factory behind a lock and makes windows by calling it.
 */
#include "CMainWindow.h"

#include <mutex>

namespace Browser {

namespace {
std::mutex g_factoryLock;
CMainWindow::Factory g_factory;
}  // namespace

CefRefPtr<CMainWindow> CMainWindow::Create(CFacadeBase* registry) {
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryLock);
        // Copied so that the factory runs unlocked and may itself call SetFactory.
        factory = g_factory;
    }
    if (!factory)
        return nullptr;
    return factory(registry);
}

void CMainWindow::SetFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(g_factoryLock);
    g_factory = std::move(factory);
}

}  // namespace Browser
