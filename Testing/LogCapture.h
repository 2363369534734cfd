// Collects the messages one logger writes while the capture lives, for the
// tests of behaviours that only log.
//
// For its lifetime the logger itself lets every level through (trace), so a
// check that something is never logged also sees trace and debug records;
// the logger's other sinks keep the level the logger had, so its files do
// not fill with them. Both levels are put back when the capture goes.
// Captures of one logger nest (the inner one goes first).
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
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
        for (auto& [sink, level] : otherSinkLevels_) sink->set_level(level);
        logger_->set_level(loggerLevel_);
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
        loggerLevel_ = logger_->level();
        for (auto& sink : logger_->sinks()) {
            otherSinkLevels_.emplace_back(sink, sink->level());
            if (sink->level() < loggerLevel_) sink->set_level(loggerLevel_);
        }
        sink_->set_level(spdlog::level::trace);
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::trace);
    }

    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum loggerLevel_ = spdlog::level::trace;
    std::vector<std::pair<std::shared_ptr<spdlog::sinks::sink>, spdlog::level::level_enum>> otherSinkLevels_;
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
    bool registered_ = false;
};

}  // namespace jov::testing
