/*
 * Forwards the status, headers and body reads of an HTTP response to a shared Transfer, and keeps
 * no copy of them.
 */
#include "CHttpResponseCore.h"

#include "Transfer.h"

namespace Ryeol {

CHttpResponseCore::CHttpResponseCore(std::shared_ptr<detail::Transfer> transfer) : m_transfer(std::move(transfer)) {}

CHttpResponseCore::~CHttpResponseCore() = default;
// A move hands over the transfer, so the source may afterwards only be assigned to or destroyed.
CHttpResponseCore::CHttpResponseCore(CHttpResponseCore&&) noexcept = default;
CHttpResponseCore& CHttpResponseCore::operator=(CHttpResponseCore&&) noexcept = default;

DWORD CHttpResponseCore::Status() const { return m_transfer->Status(); }

const std::string& CHttpResponseCore::StatusText() const { return m_transfer->StatusText(); }

const std::vector<std::pair<std::string, std::string>>& CHttpResponseCore::Headers() const {
    return m_transfer->Headers();
}

DWORD CHttpResponseCore::Read(BYTE* buffer, DWORD size) { return m_transfer->Read(buffer, size); }

}  // namespace Ryeol
