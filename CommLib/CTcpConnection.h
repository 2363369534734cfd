// The TCP connection of the log channel (see CNetWorkConnection).
#pragma once

#include "CNetWorkConnection.h"
#include "CommExport.h"

#include <string>

class COMM_API CTcpConnection : public CNetWorkConnection {
public:
    // One receive takes at most this many bytes.
    static constexpr int kReceiveSize = 8191;

    explicit CTcpConnection(CINetWorkClient* owner);
    ~CTcpConnection() override;

    // Connects first when the link is down, then SendOnLink.
    int Send(const char* data, int length) override;
    // Sends on the current link without connecting: 1 every byte went out;
    // 0 not connected, timed out or failed; -3 the link is lost. A block
    // that went out only in part drops the link, so the server never reads
    // half a block followed by another one; `cutByStall` (when given) tells
    // whether that drop was this side's because the server, still there,
    // took no more within the write wait.
    int SendOnLink(const char* data, int length, bool* cutByStall = nullptr);
    int Reconnect() override;
    int OnRead() override;
    // 1 when connected (at once when already connected), else 0.
    int Connect();

private:
    // Bytes received and not yet handed to the owner.
    std::string m_pending;
};
