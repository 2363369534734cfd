// Entry 4 of the facade registry: the visible start-up sequence of the
// client (Run) and, later, the game-centre data the main window and the
// game-centre workers share.
//
// Run reports the start, shows the update guidance window and the login
// window, starts the browser engine through the function object the process
// start-up hands it, opens the main window on the platform's start page and
// runs the engine's message loop until the client quits.
#pragma once

#include "CObserverBase.h"
#include "windows.h"

#include <functional>
#include <string>

class CFacadeBase;
class CPacket;

class CGamesMainFacade : public CObserverBase {
public:
    explicit CGamesMainFacade(CFacadeBase* registry);
    ~CGamesMainFacade() override;
    CGamesMainFacade(const CGamesMainFacade&) = delete;
    CGamesMainFacade& operator=(const CGamesMainFacade&) = delete;

    // The whole visible sequence, on the UI thread; returns once the
    // engine's message loop has ended, or at once when the update or the
    // login step ends the program (the quit message is then posted and the
    // engine is never started). `instanceMutex` is kept open from then on;
    // `reserved` is stored only. `startEngine` starts the engine and creates
    // the browser window manager.
    void Run(HANDLE instanceMutex, int reserved, const std::function<void()>& startEngine, bool autoLogin);

    // Nothing is ever delivered to the games facade.
    void Process(CPacket* packet) override;

    // The platform's start page with "?ct=client".
    static std::wstring StartAddress();

    CFacadeBase* GetRegistry() const { return m_pRegistry; }
    HINSTANCE GetInstanceHandle() const { return m_hInstance; }
    void SetInstanceHandle(HINSTANCE instance) { m_hInstance = instance; }
    HANDLE GetInstanceMutex() const { return m_hInstanceMutex; }

private:
    CFacadeBase* m_pRegistry;
    HANDLE m_hInstanceMutex = nullptr;
    int m_reserved = 0;
    HINSTANCE m_hInstance = nullptr;
};
