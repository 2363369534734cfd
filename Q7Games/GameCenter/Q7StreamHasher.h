// The MD5 of a file being downloaded, computed on a thread of its own while
// the transfer goes on: the bytes written are handed over as they arrive
// (copied; at most kMaxQueued bytes wait, then Feed waits), so checking a
// package costs hardly more time than fetching it. Begin starts a new file,
// hashing the bytes already on disk first. Small files are hashed on the
// caller's thread: handing them over would cost more than hashing them.
#pragma once

#include "MD5.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Q7StreamHasher {
public:
    static constexpr size_t kMaxQueued = 16u << 20;
    // Files up to this size are hashed inline.
    static constexpr int64_t kInlineBytes = 1 << 20;

    Q7StreamHasher();
    ~Q7StreamHasher();
    Q7StreamHasher(const Q7StreamHasher&) = delete;
    Q7StreamHasher& operator=(const Q7StreamHasher&) = delete;

    // Drops what was given before; the next digest covers the first
    // `prefixBytes` of the file at `path`, then what Feed gives. `fileBytes`
    // is the file's whole size when known (0: not known).
    void Begin(const std::string& path, int64_t prefixBytes, int64_t fileBytes = 0);
    void Feed(const char* data, size_t size);
    // Waits until everything given is hashed: 32 lower-case hexadecimal
    // characters, or empty when the prefix could not be read whole.
    std::string Finish();

private:
    void Work();
    bool HashPrefix(const std::string& path, int64_t bytes, uint64_t generation);

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::string> m_queue;
    size_t m_queued = 0;                // bytes given and not yet hashed
    std::vector<std::string> m_spare;   // hashed buffers, kept for reuse (no page faults per piece)
    std::string m_prefixPath;
    int64_t m_prefixBytes = 0;
    bool m_prefixPending = false;
    bool m_prefixFailed = false;
    bool m_busy = false;
    bool m_stopping = false;
    std::atomic<uint64_t> m_generation{0};
    MD5 m_md5;  // the worker's while busy, else under the lock
    // Inline mode: the caller's own digest, touched by the caller only.
    bool m_inline = false;
    bool m_inlineFailed = false;
    MD5 m_inlineMd5;
    std::thread m_thread;
};
