// One file fetched over HTTP(S) into the caller's hands, the way a package
// downloader drives libcurl's easy interface: an address, a resume position
// (64-bit), a write function, a progress function and a low-speed limit.
//
//   httpkit::FileTransfer t;
//   t.SetUrl(url);
//   t.SetResumeFrom(bytesOnDisk);          // sends "Range: bytes=N-"
//   t.SetWriteFunction([&](const char* p, size_t n) { return fwrite(p, 1, n, f); });
//   t.SetProgressFunction([&](int64_t total, int64_t now) { return !stop; });
//   httpkit::FileTransfer::Result r = t.Perform();   // on this thread
//
// Where it differs from driving curl directly:
// - Wake() may be called from any thread: the thread in Perform runs the
//   progress function at once, so a pause or cancel flag that it reads is
//   honoured even while the server sends nothing. Nothing else may be called
//   from another thread (no pausing across threads).
// - With a resume position, a server that ignores the range (200 with the
//   whole body) ends in Result::RangeIgnored before any byte reaches the
//   write function; a 416 ends in Result::Ok with ResponseCode() 416 and
//   nothing written. Any other status is the caller's to check (the write
//   function can read ResponseCode()).
// - The object keeps its connections between transfers (keep-alive):
//   Reset() clears the options only.
// TLS peers are always verified; JOV_HTTP_CA_FILE names an extra CA file
// (tests).
#pragma once

#include "HttpKitExport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace httpkit {

class HTTPKIT_API FileTransfer {
public:
    enum class Result {
        Ok,
        AbortedByCallback,   // the progress function returned false
        TimedOut,            // under the low-speed limit for its whole window
        CouldntResolveHost,
        CouldntConnect,
        RecvError,           // the connection broke while receiving
        PartialFile,         // the body ended before its announced length
        RangeIgnored,        // resume asked for, the server sent the whole body
        WriteError,          // the write function took fewer bytes than given
        Other,
    };

    // Bytes taken (all of `size`) or fewer to abort with WriteError.
    using WriteFunction = std::function<size_t(const char* data, size_t size)>;
    // Body bytes announced for this transfer (0: unknown) and received so
    // far; false aborts with AbortedByCallback.
    using ProgressFunction = std::function<bool(int64_t total, int64_t now)>;

    FileTransfer();
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // Clears the options; open connections stay for the next transfer.
    void Reset();
    void SetUrl(const std::string& url);
    void SetResumeFrom(int64_t offset);
    // Aborts with TimedOut when fewer than `bytesPerSecond` arrive for
    // `seconds` on end (0: no limit).
    void SetLowSpeedLimit(long bytesPerSecond, long seconds);
    void SetWriteFunction(WriteFunction write);
    void SetProgressFunction(ProgressFunction progress);

    // Runs the transfer on the calling thread until it ends.
    Result Perform();
    // The status of the reply; readable inside the write function too.
    long ResponseCode() const;
    // What went wrong, for log lines.
    std::string ErrorText() const;
    static const char* ResultName(Result result);

    // Any thread: the progress function runs soon on the transfer's thread.
    void Wake();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace httpkit
