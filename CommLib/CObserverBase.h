// An object that listens to a server of the log channel: the network manager
// hands it every packet that arrives there.
#pragma once

#include "CommExport.h"

class CPacket;

class COMM_API CObserverBase {
public:
    virtual ~CObserverBase() {}

    // One packet from the server the observer is attached to. The packet
    // belongs to the caller and is valid during the call only.
    virtual void Process(CPacket* packet) = 0;
};
