// A loopback package server for download tests: a file list at
// "/pkg/list" ({"total_file_size", "data": [{index, file_name, file_size,
// md5}]}) and the files at "/pkg/<name>", with Range support. Each file can
// be given a fault:
//
//   IgnoreRange   every request gets 200 and the whole body
//   RefuseRange   every request with a Range gets 416, whatever it asks for
//   NoSize        the list gives the size as 0, unknown (a resume of a
//                 complete file is answered 416 then)
//   DropMidBody   the first `times` requests end after `at` bytes of the body
//                 (the announced length is the whole)
//   Stall         the first request sends `at` bytes, then nothing more
//                 (until the server goes)
//   Hold          the first request sends `at` bytes and waits at a gate
//                 (WaitForHold, ReleaseHold); the following ones are served
//   ChangeMidWay  the first request drops after `at` bytes, later requests
//                 serve different bytes of the same length
//   WrongChecksum the list gives an MD5 that is not the file's
//   NotFound      404
//
// Every file request is recorded with its Range header.
//
// SetPace paces file bodies (each transfer on its own, faults included), so
// that a download takes long enough for a person or a screenshot to see its
// progress move.
#pragma once

#include "LoopbackHttpServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PackageServer {
public:
    enum class Fault {
        None,
        IgnoreRange,
        RefuseRange,
        NoSize,
        DropMidBody,
        Stall,
        Hold,
        ChangeMidWay,
        WrongChecksum,
        NotFound
    };

    struct Request {
        std::string file;
        std::string range;  // the Range header, empty when none
    };

    PackageServer();
    ~PackageServer();

    // Before Start.
    void AddFile(const std::string& name, std::string content, Fault fault = Fault::None, size_t at = 0,
                 int times = 1);
    // A file of `size` bytes, zeros but for `tail` at its end, that is never
    // held in memory (for sizes beyond 4 GiB); the list gives no MD5 for it.
    void AddSparseFile(const std::string& name, uint64_t size, std::string tail);
    void Start();
    // Each transfer's body goes out at no more than `bytesPerSecond` (a byte
    // is sent only once its time has come, so N bytes take at least N/rate
    // seconds); 0, the default, sends as fast as the connection takes it.
    // Before or after Start; a change reaches transfers under way.
    void SetPace(uint64_t bytesPerSecond) { m_pace = bytesPerSecond; }

    std::string ListUrl() const { return m_server.Url("/pkg/list"); }
    std::string FileUrl(const std::string& name) const { return m_server.Url("/pkg/" + name); }
    const std::string& Content(const std::string& name) const { return *m_files.at(name).content; }

    std::vector<Request> Requests() const;
    std::vector<Request> RequestsFor(const std::string& name) const;

    // The Hold fault: true once `count` requests are waiting at the gate.
    bool WaitForHold(int count = 1, int timeoutMs = 30000);
    void ReleaseHold();
    // Requests of files that have begun (for "the sixth waits").
    int FileRequestsStarted() const;

    // Bytes of `text` in lower-case hexadecimal MD5.
    static std::string Md5Hex(const std::string& text);

private:
    struct File {
        // Shared with the transfers that send them: never copied per request.
        std::shared_ptr<const std::string> content;
        std::shared_ptr<const std::string> altered;  // ChangeMidWay: what later requests get
        std::string md5;
        uint64_t sparseSize = 0;  // AddSparseFile: the size; `content` is the tail
        Fault fault = Fault::None;
        size_t at = 0;
        int times = 1;
        int served = 0;
    };

    void ServeList(httplib::Response& res);
    void ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& name);
    void WaitAtGate();

    // One transfer's schedule under the pace: when its next bytes may go.
    struct Pacing {
        bool begun = false;
        std::chrono::steady_clock::time_point due;
    };
    // Writes `size` bytes to the sink, paced; false when the client went or
    // the server is stopping.
    bool Write(httplib::DataSink& sink, const char* data, size_t size, Pacing& pacing);
    // The most to hand to one write: small under a pace, so it goes out smoothly.
    size_t Chunk() const;

    std::map<std::string, File> m_files;
    std::vector<std::string> m_order;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Request> m_requests;
    int m_held = 0;
    bool m_released = false;
    bool m_stopping = false;
    std::atomic<uint64_t> m_pace{0};
    // Last: its threads are joined before the state they use goes.
    LoopbackHttpServer m_server;
};
