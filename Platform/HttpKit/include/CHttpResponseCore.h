// The reply of one request, in UTF-8: status, headers, and the body as a
// stream that is read in pieces while it arrives. The kit keeps at most a
// small window of the body in memory (the transfer waits while the window is
// full), so a reply of any length costs bounded memory.
//
// The text-typed CHttpResponseT wraps this class; use that one.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HttpKitExport.h"
#include "WinDef.h"

namespace Ryeol {

namespace detail {
class Transfer;
}

class HTTPKIT_API CHttpResponseCore {
public:
    explicit CHttpResponseCore(std::shared_ptr<detail::Transfer> transfer);
    ~CHttpResponseCore();
    CHttpResponseCore(CHttpResponseCore&&) noexcept;
    CHttpResponseCore& operator=(CHttpResponseCore&&) noexcept;
    CHttpResponseCore(const CHttpResponseCore&) = delete;
    CHttpResponseCore& operator=(const CHttpResponseCore&) = delete;

    DWORD Status() const;
    // The reason phrase of the status line ("OK"); empty over HTTP/2.
    const std::string& StatusText() const;
    // The headers of the final reply, in the order received (names as sent).
    const std::vector<std::pair<std::string, std::string>>& Headers() const;

    // Up to `size` bytes of the body: waits until `size` bytes have come or
    // the body has ended. 0 at the end of the body. Throws
    // httpclientexception when the transfer failed or was cancelled: the
    // read that reaches the failure (or takes the last bytes that came
    // before it) throws, even with bytes in hand, so a body cut short never
    // reads as a whole one; only reads that end before it hand bytes out.
    DWORD Read(BYTE* buffer, DWORD size);

private:
    std::shared_ptr<detail::Transfer> m_transfer;
};

}  // namespace Ryeol
