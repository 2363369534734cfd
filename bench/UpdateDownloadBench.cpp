// Update package download throughput on loopback: the client's download
// (UpdateDownloadTask: the WinInet calls over the HTTP kit, the part file,
// the progress messages to a window whose loop runs on this thread) against
// `curl -s -o <file> <url>` of the same package from the same server, in
// alternating runs. Prints best and median MB/s of each and the ratio
// ours/curl (higher is better for us).
// Run: build/bench-bin/UpdateDownloadBench [size in MB, default 200] [runs, default 5]
#include "LoopbackHttpServer.h"
#include "UpdateDownloadTask.h"
#include "UpdateMessages.h"

#include <WinUser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Zero while a download runs, then the message that ended it, which both stops the loop in main
// and tells success from failure. A plain variable is enough because Proc runs on main's own
// thread, inside DispatchMessageW.
UINT g_end = 0;
uint64_t g_progressMessages = 0;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_UPDATE_DOWN_PROGRESS) ++g_progressMessages;
    if (m == WM_UPDATE_DOWN_FINISH || m == WM_UPDATE_DOWN_FAILED) {
        g_end = m;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// Takes a copy, so the caller's list keeps its run order. The list must not be empty; for an even
// count the upper of the two middle values is returned, so four runs give the third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // A megabyte is 1024 * 1024 bytes here, so the default 200 makes 209,715,200 bytes, and the
    // printed MB/s use the same unit.
    const size_t size = megabytes * 1024 * 1024;

    auto body = std::make_shared<std::string>(size, '\0');
    // A fixed seed gives the same package on every start. The top byte of the state is taken
    // because the low bits of such a generator repeat after short periods.
    uint64_t state = 42;
    for (char& c : *body) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        c = static_cast<char>(state >> 56);
    }
    LoopbackHttpServer server;
    server.Http().Get("/JOVCUpdate.zip", [body](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body->size(), "application/zip",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // The server asks again from the new offset until the whole
                                     // length is sent. Each write is capped at 1 MiB, so a 200 MB
                                     // package goes out in 200 or more pieces straight from the
                                     // shared body, without a second copy of it.
                                     return sink.write(body->data() + offset, std::min<size_t>(length, 1 << 20));
                                 });
    });
    server.Start();
    const std::string url = server.Url("/JOVCUpdate.zip");
    const std::wstring urlW = server.UrlW("/JOVCUpdate.zip");

    const fs::path work = fs::temp_directory_path() / ("jov-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::wstring package = (work / "tmp" / "JOVCUpdate.zip").wstring();
    const std::string curlOut = (work / "curl.zip").string();

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = L"UpdateDownloadBench";
    RegisterClassExW(&wc);
    // Created without the visible style: it exists only to receive the task's messages.
    HWND window = CreateWindowExW(0, L"UpdateDownloadBench", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);

    const bool haveCurl = std::system("curl --version >/dev/null 2>&1") == 0;
    std::vector<double> ours, curl;
    uint64_t messagesPerRun = 0;
    for (int run = 0; run < runs; ++run) {
        UpdateDownloadTask task;
        // Must be cleared before Start, or the previous run's end message would keep the loop
        // below from running at all.
        g_end = 0;
        g_progressMessages = 0;
        auto start = Clock::now();
        task.Start(window, urlW, package);
        // The loop also ends if GetMessageW returns 0 or -1; g_end is then still 0 and the check
        // below counts the run as failed.
        MSG msg{};
        while (g_end == 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Waited for after the time is taken, so the task's winding up is not counted.
        task.Wait();
        if (g_end != WM_UPDATE_DOWN_FINISH || fs::file_size(package) != size) {
            std::fprintf(stderr, "our download failed\n");
            return 1;
        }
        ours.push_back(megabytes / seconds);
        messagesPerRun = g_progressMessages;

        if (haveCurl) {
            // The time for curl includes starting a shell and the process, which weighs more the
            // smaller the package is.
            const std::string command = "curl -s -o '" + curlOut + "' '" + url + "'";
            start = Clock::now();
            if (std::system(command.c_str()) != 0 || fs::file_size(curlOut) != size) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            curl.push_back(megabytes / std::chrono::duration<double>(Clock::now() - start).count());
            fs::remove(curlOut);
        }
    }
    DestroyWindow(window);
    fs::remove_all(work);

    std::printf("package %zu MB on loopback, %d runs each\n", megabytes, runs);
    std::printf("ours (UpdateDownloadTask): best %8.1f MB/s  median %8.1f MB/s  (%llu progress messages a run)\n",
                *std::max_element(ours.begin(), ours.end()), Median(ours),
                static_cast<unsigned long long>(messagesPerRun));
    if (haveCurl) {
        std::printf("curl -o                  : best %8.1f MB/s  median %8.1f MB/s\n",
                    *std::max_element(curl.begin(), curl.end()), Median(curl));
        std::printf("ratio ours/curl          : best %.2f  median %.2f\n",
                    *std::max_element(ours.begin(), ours.end()) / *std::max_element(curl.begin(), curl.end()),
                    Median(ours) / Median(curl));
    } else {
        std::printf("curl not on PATH: no comparison\n");
    }
    return 0;
}
