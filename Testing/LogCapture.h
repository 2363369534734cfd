// Collects the messages one logger writes while the capture lives, for the
// tests of behaviours that only log.
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace jov::testing {

class LogCapture {
public:
    explicit LogCapture(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) { Attach(); }
    // The logger registered under `name`, made (and dropped again at the end)
    // when nobody has made it yet.
    explicit LogCapture(const std::string& name) : logger_(spdlog::get(name)) {
        if (!logger_) {
            logger_ = std::make_shared<spdlog::logger>(name);
            spdlog::register_logger(logger_);
            registered_ = true;
        }
        Attach();
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        if (registered_) spdlog::drop(logger_->name());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Matching(const std::string& text) const { return sink_->Matching(text); }
    bool Contains(const std::string& text) const { return !Matching(text).empty(); }
    void Clear() { sink_->Clear(); }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> Matching(const std::string& text) {
            std::lock_guard lock(mutex_);
            std::vector<std::string> found;
            for (const auto& line : lines_) {
                if (line.find(text) != std::string::npos) found.push_back(line);
            }
            return found;
        }
        void Clear() {
            std::lock_guard lock(mutex_);
            lines_.clear();
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            lines_.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}

    private:
        std::vector<std::string> lines_;
    };

    void Attach() {
        // Everything, whatever level the logger lets through to its other sinks.
        sink_->set_level(spdlog::level::trace);
        logger_->sinks().push_back(sink_);
    }

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
    bool registered_ = false;
};

}  // namespace jov::testing
