// Log lines of the game bridge: the default logger "sys" with the tag
// "Socket" (internal to the library).
#pragma once

#include "CLogger.h"

#include <string>

// The level is checked first: a line that is off costs neither a lookup
// of the logger nor any formatting of its text or arguments.
#define BRIDGE_LOG(level, text, ...)                                                                     \
    do {                                                                                                 \
        const auto& bridgeLogger_ = ::BridgeLog::Logger();                                               \
        if (bridgeLogger_->should_log(level))                                                            \
            LOGGER_LOG(bridgeLogger_, (level), ::CLogger::getOutPutMsg(text), "Socket" __VA_OPT__(, ) __VA_ARGS__); \
    } while (false)
#define BRIDGE_DEBUG(text, ...) BRIDGE_LOG(::spdlog::level::debug, text __VA_OPT__(, ) __VA_ARGS__)
#define BRIDGE_WARN(text, ...) BRIDGE_LOG(::spdlog::level::warn, text __VA_OPT__(, ) __VA_ARGS__)
#define BRIDGE_ERROR(text, ...) BRIDGE_LOG(::spdlog::level::err, text __VA_OPT__(, ) __VA_ARGS__)

namespace BridgeLog {

// The default logger, looked up once and kept to the very end of the
// process (the bridge still logs while statics are destroyed at exit).
inline const std::shared_ptr<spdlog::logger>& Logger() {
    static const auto* logger = new std::shared_ptr<spdlog::logger>(::CLogger::get());
    return *logger;
}

// What a log line may show of bytes a game sent: a short prefix and the
// length, never a whole (possibly huge) frame.
inline std::string Preview(const std::string& bytes, size_t keep = 64) {
    if (bytes.size() <= keep) return bytes;
    return bytes.substr(0, keep) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace BridgeLog
