/*
 * Serves a package list and its files over HTTP, misbehaving per file as its Fault says, so a
 * download's resume and error handling can be exercised. AddFile and AddSparseFile fill m_files
 * and m_order; they and ServeList take no lock, so add files before Start. ServeFile records each
 * request, works out range and fault, then leaves the sending to a content provider that paces its
 * bytes through Write. One mutex and condition variable serve the request record, the hold gate
 * and shutdown.
 */
#include "PackageServer.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// "bytes=N-" gives N; anything else -1.
long long RangeStart(const std::string& header) {
    // Only an open-ended range counts: "bytes=400-" gives 400, while "bytes=400-499" and
    // "bytes=-500" do not end in "-" and give -1. ServeFile then sends the whole file with status
    // 200.
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string rest = header.substr(prefix.size());
    if (rest.empty() || rest.back() != '-') return -1;
    try {
        return std::stoll(rest.substr(0, rest.size() - 1));
    } catch (...) {
        // Reached when no number can be read, as with "bytes=-", or when it is too big for long
        // long.
        return -1;
    }
}

}  // namespace

PackageServer::PackageServer() {
    // Held and kept-alive connections each take a thread of the server.
    m_server.Http().new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Registered before the pattern below, which would match this path too: the server tries
    // routes in the order they were added.
    m_server.Http().Get("/pkg/list", [this](const httplib::Request&, httplib::Response& res) { ServeList(res); });
    m_server.Http().Get(R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        ServeFile(req, res, req.matches[1]);
    });
}

PackageServer::~PackageServer() {
    {
        // The flags are set under the mutex so that a handler about to wait cannot miss them. Both
        // are needed: paced writes and Stall wait for m_stopping, the gate for m_released. A
        // handler left waiting would keep its server thread from ending.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_released = true;
    }
    m_cv.notify_all();
}

void PackageServer::AddFile(const std::string& name, std::string content, Fault fault, size_t at, int times) {
    File f;
    if (fault == Fault::ChangeMidWay) {
        std::string altered = content;
        // The altered bytes differ everywhere but keep their length, so a resumed range still fits
        // while the joined file fails the listed checksum, which is that of the original content.
        for (char& c : altered) c = static_cast<char>(c ^ 0x5a);
        f.altered = std::make_shared<const std::string>(std::move(altered));
    }
    f.content = std::make_shared<const std::string>(std::move(content));
    f.fault = fault;
    f.at = at;
    f.times = times;
    // Taken from f.content because the parameter has been moved from by now. WrongChecksum hashes
    // one extra byte, giving a well-formed sum that does not match.
    f.md5 = fault == Fault::WrongChecksum ? Md5Hex(*f.content + "x") : Md5Hex(*f.content);
    m_files[name] = std::move(f);
    m_order.push_back(name);
}

// Describes a file of `size` bytes that is zeros up to `tail`, without holding it in memory. The
// tail must not be longer than `size`, and a size of 0 makes it an ordinary file. The md5 stays
// unset.
void PackageServer::AddSparseFile(const std::string& name, uint64_t size, std::string tail) {
    File f;
    f.content = std::make_shared<const std::string>(std::move(tail));
    f.sparseSize = size;
    m_files[name] = std::move(f);
    m_order.push_back(name);
}

void PackageServer::Start() { m_server.Start(); }

size_t PackageServer::Chunk() const {
    // A pace of 200000 bytes a second gives parts of 10000. The lower bound keeps a tiny pace from
    // giving empty parts, which would never finish; above about 1.3 million the 64 KiB cap applies
    // and writes come more often.
    const uint64_t pace = m_pace;
    if (pace == 0) return 1 << 20;
    // About twenty writes a second.
    return static_cast<size_t>(std::clamp<uint64_t>(pace / 20, 1, 64 * 1024));
}

bool PackageServer::Write(httplib::DataSink& sink, const char* data, size_t size, Pacing& pacing) {
    while (size > 0) {
        // Read again for every part, so a changed pace takes effect in the middle of a transfer.
        const uint64_t pace = m_pace;
        const size_t part = std::min(size, Chunk());
        if (pace != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!pacing.begun || pacing.due < now - std::chrono::milliseconds(100)) {
                // A new transfer, or one that waited elsewhere (a hold): no credit for the time lost.
                pacing.begun = true;
                pacing.due = now;
            }
            // The part is paid for before it goes: the last byte leaves no
            // earlier than size/pace after the first.
            pacing.due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(part) / static_cast<double>(pace)));
            std::unique_lock<std::mutex> lock(m_mutex);
            // Waits until the part is due; true means the server is stopping, and the transfer is
            // given up. At 200000 bytes a second a part of 10000 moves the due time on by 50 ms.
            if (m_cv.wait_until(lock, pacing.due, [this] { return m_stopping; })) return false;
        }
        if (!sink.is_writable() || !sink.write(data, part)) return false;
        data += part;
        size -= part;
    }
    return true;
}

std::string PackageServer::Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

void PackageServer::ServeList(httplib::Response& res) {
    nlohmann::json list;
    nlohmann::json data = nlohmann::json::array();
    long long total = 0;
    int index = 0;
    for (const std::string& name : m_order) {
        const File& f = m_files.at(name);
        nlohmann::json e;
        e["index"] = index++;
        e["file_name"] = name;
        const long long size =
            static_cast<long long>(f.sparseSize != 0 ? f.sparseSize : f.content->size());
        // NoSize hides the size of this entry only; the total below still counts the real one.
        e["file_size"] = f.fault == Fault::NoSize ? 0LL : size;
        e["md5"] = f.md5;
        total += size;
        data.push_back(e);
    }
    list["total_file_size"] = total;
    list["data"] = data;
    res.set_content(list.dump(), "application/json");
}

void PackageServer::ServeFile(const httplib::Request& req, httplib::Response& res, const std::string& name) {
    // The range is answered here, byte for byte as the fault wants it;
    // the library must not slice the body a second time.
    const std::string rangeHeader = req.get_header_value("Range");
    const_cast<httplib::Request&>(req).ranges.clear();

    int served = 0;
    File* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(Request{name, rangeHeader});
        auto it = m_files.find(name);
        if (it != m_files.end()) {
            file = &it->second;
            // Counts earlier requests for this file, so the first sees 0. Faults that strike only
            // at first depend on it, and requests later refused count as well.
            served = file->served++;
        }
    }
    m_cv.notify_all();
    if (file == nullptr || file->fault == Fault::NotFound) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    // The provider runs after this function has returned, so it captures this shared pointer to
    // keep the bytes alive. ChangeMidWay switches to the altered bytes from the second request on.
    const std::shared_ptr<const std::string> content =
        file->fault == Fault::ChangeMidWay && served > 0 ? file->altered : file->content;
    const uint64_t sparseSize = file->sparseSize;
    const size_t size = sparseSize != 0 ? static_cast<size_t>(sparseSize) : content->size();

    size_t from = 0;
    const long long start = RangeStart(rangeHeader);
    if (start >= 0 && file->fault != Fault::IgnoreRange) {
        // For a file of 1000 bytes, a start of 999 sends one byte and a start of 1000 is refused.
        if (static_cast<size_t>(start) >= size || file->fault == Fault::RefuseRange) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        from = static_cast<size_t>(start);
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    } else {
        res.status = 200;
    }

    // With `times` 2, DropMidBody cuts the first two requests, resumed ones included, and serves
    // the third whole. The other three strike the first request only.
    const bool faulty = (file->fault == Fault::DropMidBody && served < file->times) ||
                        ((file->fault == Fault::Stall || file->fault == Fault::Hold ||
                          file->fault == Fault::ChangeMidWay) &&
                         served == 0);
    const size_t length = size - from;
    if (sparseSize != 0) {
        auto pacing = std::make_shared<Pacing>();
        res.set_content_provider(length, "application/octet-stream",
                                 [this, content, from, size, pacing](size_t offset, size_t left,
                                                                     httplib::DataSink& sink) {
                                     const size_t at = from + offset;
                                     // The provider is called again until `length` bytes are sent.
                                     // Zeros stop exactly at tailAt, so a later call starts on the
                                     // tail's first byte.
                                     const size_t tailAt = size - content->size();
                                     if (at >= tailAt)
                                         return Write(sink, content->data() + (at - tailAt), size - at, *pacing);
                                     static const std::string zeros(1 << 20, '\0');
                                     return Write(sink, zeros.data(), std::min({left, zeros.size(), tailAt - at}),
                                                  *pacing);
                                 });
        return;
    }
    auto pacing = std::make_shared<Pacing>();
    if (!faulty) {
        res.set_content_provider(length, "application/octet-stream",
                                 [this, content, from, pacing](size_t offset, size_t left, httplib::DataSink& sink) {
                                     return Write(sink, content->data() + from + offset, std::min(left, Chunk()),
                                                  *pacing);
                                 });
        return;
    }
    const Fault fault = file->fault;
    // Counted from the start of the range, not of the file: with `at` 300, a resume at 900 of 1000
    // bytes has only 100 left, so the fault comes after those.
    const size_t at = std::min(file->at, length);
    res.set_content_provider(length, "application/octet-stream",
                             [this, content, from, length, fault, at, pacing](size_t offset, size_t,
                                                                              httplib::DataSink& sink) {
                                 // The whole fault plays out in the first call; returning false
                                 // makes the library end the response short of its announced
                                 // length.
                                 if (offset != 0) return false;
                                 const char* body = content->data() + from;
                                 if (at > 0 && !Write(sink, body, at, *pacing)) return false;
                                 if (fault == Fault::Hold) {
                                     WaitAtGate();
                                     // The client may have gone away during the hold.
                                     if (!sink.is_writable()) return false;
                                     return Write(sink, body + at, length - at, *pacing);
                                 }
                                 if (fault == Fault::Stall) {
                                     std::unique_lock<std::mutex> lock(m_mutex);
                                     m_cv.wait(lock, [this] { return m_stopping; });
                                 }
                                 return false;  // the connection is dropped
                             });
}

void PackageServer::WaitAtGate() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_held;
    // Wakes WaitForHold, which shares this condition variable; hence notify_all, as one wake-up
    // could go to the wrong waiter.
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_released; });
    --m_held;
}

// Returns false on timeout. The count drops as handlers leave the gate, so call this before
// ReleaseHold.
bool PackageServer::WaitForHold(int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held >= count; });
}

void PackageServer::ReleaseHold() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag stays set, so a request reaching the gate afterwards passes straight through.
        m_released = true;
    }
    m_cv.notify_all();
}

int PackageServer::FileRequestsStarted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts requests on arrival, including those answered 404 or 416, but not those for the list.
    return static_cast<int>(m_requests.size());
}

std::vector<PackageServer::Request> PackageServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<PackageServer::Request> PackageServer::RequestsFor(const std::string& name) const {
    std::vector<Request> out;
    // Works on the copy Requests returns; taking m_mutex here as well would deadlock.
    for (const Request& r : Requests())
        if (r.file == name) out.push_back(r);
    return out;
}
