// What the bridge's room holds for one connected game: something a message
// can be delivered to.
#pragma once

#include "CommExport.h"

class COMM_API Participant {
public:
    virtual ~Participant();
    // Sends `text` (up to its NUL) to the game as one frame, enciphered when
    // `encrypt` is set. Called on the bridge's I/O thread only.
    virtual void deliver(const char* text, bool encrypt) = 0;
};
