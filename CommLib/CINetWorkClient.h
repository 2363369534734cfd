// The owner of a log-channel connection: the connection reports what it
// received and how the link is doing through OnNotify.
#pragma once

#include "CommExport.h"

class CNetWorkConnection;

// Notification types of OnNotify.
enum NetWorkNotifyType {
    NETWORK_NOTIFY_RECEIVED = 1,        // data: the bytes received, length their count
    NETWORK_NOTIFY_RECEIVE_FAILED = 4,  // data: the error's description or null
    NETWORK_NOTIFY_PEER_CLOSED = 5,     // no data
    NETWORK_NOTIFY_CONNECTED = 6,       // no data
    NETWORK_NOTIFY_CONNECT_FAILED = 7,  // data: the error's description or null
};

class COMM_API CINetWorkClient {
public:
    virtual ~CINetWorkClient() {}

    // Non-zero: go on; 0: the connection's reader thread stops. Called on
    // the reader thread (received data, failures, peer close) or on the
    // thread that connects (connected, connecting failed).
    virtual int OnNotify(CNetWorkConnection* connection, const char* data, int length, int type) = 0;
};
