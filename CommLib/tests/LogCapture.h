// Lines written to the default logger, for the behaviours that only log.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CLogger.h"

// Keeps the text of each message that reaches it through the default logger in memory, so a test
// can search it by substring; lines pile up across tests until Clear.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    static CaptureSink& Instance() {
        // The sink is attached once, on the first call, and misses anything logged before. spdlog
        // does not lock its sink list, so make that call before other threads log.
        static std::shared_ptr<CaptureSink> sink = [] {
            auto made = std::make_shared<CaptureSink>();
            CLogger::get()->sinks().push_back(made);
            return made;
        }();
        return *sink;
    }
    std::vector<std::string> Matching(const std::string& text) {
        std::lock_guard lock(m_linesMutex);
        std::vector<std::string> found;
        for (const auto& line : m_lines) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    bool Contains(const std::string& text) { return !Matching(text).empty(); }
    void Clear() {
        std::lock_guard lock(m_linesMutex);
        m_lines.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(m_linesMutex);
        // The payload is only a view into the caller's buffer, hence the copy; it carries no level
        // or timestamp.
        m_lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
};
