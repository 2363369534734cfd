// Log lines of the game bridge: the default logger "sys" with the tag
// "Socket" (internal to the library).
#pragma once

#include "CLogger.h"

#include <string>

#define BRIDGE_LOG(level, text, ...) \
    LOGGER_LOG(::CLogger::get(), (level), ::CLogger::getOutPutMsg(text), "Socket" __VA_OPT__(, ) __VA_ARGS__)
#define BRIDGE_DEBUG(text, ...) BRIDGE_LOG(::spdlog::level::debug, text __VA_OPT__(, ) __VA_ARGS__)
#define BRIDGE_WARN(text, ...) BRIDGE_LOG(::spdlog::level::warn, text __VA_OPT__(, ) __VA_ARGS__)
#define BRIDGE_ERROR(text, ...) BRIDGE_LOG(::spdlog::level::err, text __VA_OPT__(, ) __VA_ARGS__)

namespace BridgeLog {

// What a log line may show of bytes a game sent: a short prefix and the
// length, never a whole (possibly huge) frame.
inline std::string Preview(const std::string& bytes, size_t keep = 64) {
    if (bytes.size() <= keep) return bytes;
    return bytes.substr(0, keep) + "... (" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace BridgeLog
