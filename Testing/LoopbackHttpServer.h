// A loopback HTTP or HTTPS server for tests, on cpp-httplib.
//
//   LoopbackHttpServer server(LoopbackHttpServer::Scheme::Https);
//   server.Http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("hi", "text/plain");
//   });
//   server.Start();
//   client.SetCaFile(server.CaFile());   // or JOV_HTTP_CA_FILE=server.CaFile()
//   client.RequestGet(server.Url("/hello"));
//
// It listens on 127.0.0.1 only, on a free port chosen by the system. HTTPS
// uses a self-signed certificate made for this server (for 127.0.0.1 and
// localhost unless another host name is given); its PEM file is CaFile().
//
// A handler that must not answer (a hung server) calls HoldAtGate(): it
// stays there until ReleaseGate() or the server's destruction, so a test
// never depends on a sleep. WaitForHeld(n) lets the test know that n
// requests are being held.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class LoopbackHttpServer {
public:
    enum class Scheme { Http, Https };

    explicit LoopbackHttpServer(Scheme scheme = Scheme::Http, const std::string& certificateHost = std::string());
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Register handlers here before Start().
    httplib::Server& Http() { return *m_server; }

    // Binds a free loopback port and serves on a thread of its own.
    void Start();
    int Port() const { return m_port; }
    // "http://127.0.0.1:port" + path (https:// for an HTTPS server).
    std::string Url(const std::string& path = std::string()) const;
    std::wstring UrlW(const std::string& path = std::string()) const;
    // The PEM file of the server's certificate (HTTPS only; empty for HTTP).
    const std::string& CaFile() const { return m_caFile; }

    // For handlers: block until the gate opens.
    void HoldAtGate();
    void ReleaseGate();
    // True once `count` handlers are held at the gate (false after `timeoutMs`).
    bool WaitForHeld(int count, int timeoutMs = 10000);

private:
    Scheme m_scheme;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::filesystem::path m_folder;
    std::string m_caFile;

    std::mutex m_gateMutex;
    std::condition_variable m_gateCv;
    bool m_gateOpen = false;
    int m_held = 0;
};
