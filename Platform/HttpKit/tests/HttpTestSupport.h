// Helpers shared by the kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "RyeolHttpClient.h"

namespace httpkit_test {

using Clock = std::chrono::steady_clock;

// What the server saw of the last request; handlers run on the server's
// threads, so everything goes through the lock.
class Recorder {
public:
    void Record(const httplib::Request& request) {
        std::lock_guard lock(m_mutex);
        m_method = request.method;
        m_target = request.target;
        m_body = request.body;
        m_headers.clear();
        for (const auto& [name, value] : request.headers) m_headers.emplace_back(name, value);
        m_params.clear();
        for (const auto& [name, value] : request.params) m_params.emplace_back(name, value);
        ++m_count;
    }
    std::string Method() const { return Locked(m_method); }
    std::string Target() const { return Locked(m_target); }
    std::string Body() const { return Locked(m_body); }
    int Count() const {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    std::vector<std::pair<std::string, std::string>> Params() const {
        std::lock_guard lock(m_mutex);
        return m_params;
    }
    // Every value of a header (names compared without regard to case).
    std::vector<std::string> Header(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> values;
        for (const auto& [key, value] : m_headers) {
            if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
        }
        return values;
    }

private:
    std::string Locked(const std::string& value) const {
        std::lock_guard lock(m_mutex);
        return value;
    }
    mutable std::mutex m_mutex;
    std::string m_method, m_target, m_body;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::vector<std::pair<std::string, std::string>> m_params;
    int m_count = 0;
};

// The whole body, read in pieces of `piece` bytes.
inline std::string ReadAll(Ryeol::CHttpResponseW& response, DWORD piece = 1023) {
    std::string body;
    std::vector<BYTE> buffer(piece);
    while (DWORD got = response.ReadContent(buffer.data(), piece)) body.append(buffer.begin(), buffer.begin() + got);
    return body;
}

// Runs `call` and returns the kit error it throws (HTTPCLIENT_ERROR_NONE when
// it throws nothing).
inline Ryeol::HttpClientError ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Ryeol::httpclientexception& e) {
        return e.LastError();
    }
    return Ryeol::HTTPCLIENT_ERROR_NONE;
}

// A one-shot server that records the request's bytes exactly as they came
// and answers with a fixed raw reply (for what a library server would
// normalise away).
class RawHttpServer {
public:
    explicit RawHttpServer(std::string reply) : m_reply(std::move(reply)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RawHttpServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::wstring UrlW(const std::string& path) const {
        std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
        return std::wstring(url.begin(), url.end());
    }
    // The request head (up to the blank line) and body as received.
    std::string Request() const {
        std::lock_guard lock(m_mutex);
        return m_request;
    }

private:
    void Serve() {
        int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) return;
        std::string data;
        char buffer[4096];
        size_t expected = std::string::npos;
        while (data.size() < expected) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            data.append(buffer, static_cast<size_t>(got));
            size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos && expected == std::string::npos) {
                size_t length = 0;
                size_t at = data.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
                expected = end + 4 + length;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_request = data;
        }
        ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
        ::close(connection);
    }

    std::string m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_request;
};

inline long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace httpkit_test
