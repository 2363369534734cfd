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

    int Send(const char* data, int length) override;
    int Reconnect() override;
    int OnRead() override;
    // 1 when connected (at once when already connected), else 0.
    int Connect();

private:
    // Bytes received and not yet handed to the owner.
    std::string m_pending;
};
