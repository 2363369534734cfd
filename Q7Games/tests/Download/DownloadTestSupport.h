// Shared by the package download tests: a temporary install root, a game
// registered against a package server, a window of the test's thread that
// collects what the downloader posts, and the progress values reported.
#pragma once

#include "GameCenter/Q7FileDownloader.h"
#include "PackageServer.h"
#include "Q7DownConfigUtils.h"
#include "TempFolder.h"

#include <WinUser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace download_test {

// Bytes that differ from file to file (a checksum notices any mix-up).
inline std::string Bytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

inline Q7FileDownloader::Limits FastLimits() {
    Q7FileDownloader::Limits l;
    l.stallSeconds = 1;
    l.retryBaseDelay = std::chrono::milliseconds(1);
    l.retryMaxDelay = std::chrono::milliseconds(4);
    l.hostRetryStep = std::chrono::milliseconds(1);
    l.progressInterval = std::chrono::milliseconds(0);
    l.recordInterval = std::chrono::milliseconds(0);
    return l;
}

// A window of the test's thread; what is posted to it is read with Posted().
class Sink {
public:
    Sink() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = L"PackageDownloadTestSink";
        RegisterClassExW(&wc);
        m_hwnd = CreateWindowExW(0, L"PackageDownloadTestSink", L"Sink", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    }
    ~Sink() {
        if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    HWND Handle() const { return m_hwnd; }
    // The custom messages posted since the last call, as (message, wParam).
    std::vector<std::pair<UINT, WPARAM>> Posted() {
        std::vector<std::pair<UINT, WPARAM>> out;
        MSG msg{};
        while (PeekMessageW(&msg, m_hwnd, 0, 0, PM_REMOVE)) {
            if (msg.message >= WM_USER) out.emplace_back(msg.message, msg.wParam);
        }
        return out;
    }

private:
    HWND m_hwnd = nullptr;
};

class DownloadFixture : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        Q7FileDownloader::ResetHostRetryCount();
        static int32_t next = 7000;
        id_ = ++next;
    }

    std::string GameName() const { return "Game" + std::to_string(id_); }

    GameInfo Info(const PackageServer& server) const {
        GameInfo info;
        info.game_id = id_;
        info.game_name = GameName();
        info.url = server.ListUrl();
        info.url_type = Q7_GAME_URL_FILE_LIST;
        info.version = "1.0";
        info.version_code = 1;
        info.user_select_path = root_ + "/";
        return info;
    }

    std::string DownloadFolder() const { return root_ + "/Q7Games/" + GameName() + "/q7download"; }
    std::string SavePath(const std::string& name) const { return DownloadFolder() + "/" + name; }
    std::string RecordPath() const { return DownloadFolder() + "/" + std::to_string(id_) + ".json"; }

    // A downloader registered with the server's file list, reporting here.
    std::shared_ptr<Q7FileDownloader> Make(const PackageServer& server) { return Make(Info(server)); }
    std::shared_ptr<Q7FileDownloader> Make(const GameInfo& info) {
        auto d = std::make_shared<Q7FileDownloader>(info, sink_.Handle());
        d->SetLimits(FastLimits());
        d->SetProgressCallback([this](const Q7DownProgressModel& m) {
            std::lock_guard<std::mutex> lock(mutex_);
            progress_.push_back(m.progress);
        });
        return d;
    }

    std::vector<double> Progress() {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }

    int EntryState() const { return Q7DownConfigUtils::GetGameConfigInfoModelFromGameid(id_).state; }

    bool Posted1177() {
        for (const auto& m : sink_.Posted())
            if (m.first == 1177 && m.second == static_cast<WPARAM>(id_)) return true;
        return false;
    }

    int32_t id_ = 0;
    Sink sink_;
    std::mutex mutex_;
    std::vector<double> progress_;
};

}  // namespace download_test
