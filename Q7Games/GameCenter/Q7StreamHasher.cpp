/*
 * Computes one MD5 at a time over a file's leading bytes on disk followed by the pieces handed in
 * afterwards. Begin picks the route from the file size: the caller's own digest, or a worker
 * thread fed through a queue. The caller goes Begin, Feed as often as needed, then Finish. On the
 * worker route one mutex and one condition variable guard the queue and flags, while the digest
 * itself is updated with the lock released, m_busy marking that time. A generation number lets
 * Begin and the destructor cut short a prefix read.
 */
#include "GameCenter/Q7StreamHasher.h"

#include <algorithm>
#include <fstream>
#include <memory>

Q7StreamHasher::Q7StreamHasher() : m_thread([this] { Work(); }) {}

Q7StreamHasher::~Q7StreamHasher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Makes a prefix read in progress give up at its next chunk, so the join need not wait for
        // the rest of the file.
        ++m_generation;
    }
    m_cv.notify_all();
    m_thread.join();
}

namespace {

// Hashes the first `bytes` of the file; false when they cannot all be read
// or `stop` says so.
template <class Stop>
bool HashFilePrefix(MD5& md5, const std::string& path, int64_t bytes, Stop stop) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    constexpr size_t kChunk = 256 * 1024;
    std::unique_ptr<char[]> chunk(new char[kChunk]);
    int64_t left = bytes;
    while (left > 0) {
        if (stop()) return false;
        const std::streamsize want = static_cast<std::streamsize>(std::min<int64_t>(left, kChunk));
        in.read(chunk.get(), want);
        const std::streamsize got = in.gcount();
        // The file ended before the promised prefix, so a digest over it would cover the wrong
        // bytes.
        if (got <= 0) return false;
        md5.update(chunk.get(), static_cast<size_t>(got));
        left -= got;
    }
    return true;
}

}  // namespace

void Q7StreamHasher::Begin(const std::string& path, int64_t prefixBytes, int64_t fileBytes) {
    // An unknown size (0) goes to the worker; exactly 1 MiB still counts as inline.
    m_inline = fileBytes > 0 && fileBytes <= kInlineBytes;
    if (m_inline) {
        m_inlineMd5.reset();
        m_inlineFailed = prefixBytes > 0 && !HashFilePrefix(m_inlineMd5, path, prefixBytes, [] { return false; });
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_generation;  // a prefix being read stops at its next piece
    m_prefixPending = false;
    // The worker updates m_md5 without the lock while busy, so the reset below must wait for it.
    m_cv.wait(lock, [this] { return !m_busy; });
    for (std::string& b : m_queue) m_spare.push_back(std::move(b));
    m_queue.clear();
    m_queued = 0;
    m_md5.reset();
    m_prefixFailed = false;
    if (prefixBytes > 0 && !m_inline) {
        m_prefixPath = path;
        m_prefixBytes = prefixBytes;
        m_prefixPending = true;
        // Only then is there work for the worker: waking it for nothing
        // costs two context switches a file, which a package of small files
        // pays thousands of times.
        m_cv.notify_all();
    }
}

void Q7StreamHasher::Feed(const char* data, size_t size) {
    if (size == 0) return;
    if (m_inline) {
        m_inlineMd5.update(data, size);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // The limit is tested before the piece is added, so the queue can pass 16 MiB by up to one
    // piece.
    m_cv.wait(lock, [this] { return m_queued < kMaxQueued || m_stopping; });
    std::string buffer;
    if (!m_spare.empty()) {
        buffer = std::move(m_spare.back());
        m_spare.pop_back();
    }
    buffer.assign(data, size);
    const bool idle = m_queue.empty();
    m_queue.push_back(std::move(buffer));
    m_queued += size;
    if (idle) m_cv.notify_all();
}

std::string Q7StreamHasher::Finish() {
    if (m_inline) return m_inlineFailed ? std::string() : m_inlineMd5.toString();
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough: the worker empties it before hashing the batch, and only
    // m_busy shows that work.
    m_cv.wait(lock, [this] { return m_stopping || (!m_busy && !m_prefixPending && m_queue.empty()); });
    if (m_prefixFailed || m_stopping) return {};
    return m_md5.toString();
}

void Q7StreamHasher::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stopping || m_prefixPending || !m_queue.empty(); });
        if (m_stopping) return;
        const uint64_t generation = m_generation.load();
        m_busy = true;
        // The prefix goes first because MD5 depends on byte order, and Feed may already have
        // queued later bytes.
        if (m_prefixPending) {
            m_prefixPending = false;
            const std::string path = m_prefixPath;
            const int64_t bytes = m_prefixBytes;
            lock.unlock();
            const bool whole = HashPrefix(path, bytes, generation);
            lock.lock();
            // A read stopped by a newer generation must not mark the next file as failed.
            if (!whole && generation == m_generation.load()) m_prefixFailed = true;
        } else {
            // Everything waiting in one go: one lock per batch, not per piece.
            std::deque<std::string> batch;
            batch.swap(m_queue);
            lock.unlock();
            size_t hashed = 0;
            for (const std::string& piece : batch) {
                m_md5.update(piece.data(), piece.size());
                hashed += piece.size();
            }
            lock.lock();
            if (generation == m_generation.load()) m_queued -= std::min(hashed, m_queued);
            // Keeps buffers while fewer than 68 are spare (16 MiB / 256 KiB = 64, plus 4); the
            // others are freed with the batch.
            for (std::string& b : batch)
                if (m_spare.size() < kMaxQueued / (256 * 1024) + 4) m_spare.push_back(std::move(b));
        }
        m_busy = false;
        m_cv.notify_all();
    }
}

bool Q7StreamHasher::HashPrefix(const std::string& path, int64_t bytes, uint64_t generation) {
    return HashFilePrefix(m_md5, path, bytes, [&] { return generation != m_generation.load(); });
}
