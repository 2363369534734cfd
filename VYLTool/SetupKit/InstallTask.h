// The installation's worker: writes the payload archive to a private
// temporary folder beside the install folder, unpacks it into the install
// folder with progress, reports success or failure to the progress window
// and removes the temporary archive and folder.
//
// Stop() never kills the thread: it asks the extraction to stop between
// entries and joins the thread.
#pragma once

#include "CVYLZip.h"
#include "windows.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

class InstallTask {
public:
    // The installer's payload: resource "ZIP" 143 of the program.
    static constexpr int kPayloadResourceId = 143;

    InstallTask() = default;
    ~InstallTask() { Stop(); }
    InstallTask(const InstallTask&) = delete;
    InstallTask& operator=(const InstallTask&) = delete;

    // Starts the worker for install folder `installFolder` (without a trailing
    // separator). The payload is the bytes given, else the program's resource.
    // false when a worker still runs (one that has finished is joined first).
    bool Start(HWND window, const std::wstring& installFolder, const void* payload = nullptr, size_t size = 0);
    // Stops the extraction and waits for the worker. Safe to call again.
    void Stop();
    bool Running() const { return thread_.joinable() && !finished_; }

    // The worker's body (exposed for tests): 1126 or 1127 posted to `window`.
    void Run();

private:
    bool WritePayload(const std::wstring& path) const;

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};   // the worker has posted its end
    HWND window_ = nullptr;
    std::wstring installFolder_;
    const uint8_t* payload_ = nullptr;
    size_t payloadSize_ = 0;
};
