// The facade registry as its users see it: every facade that needs a sibling
// gets a CFacadeBase pointer and reaches the sibling through GetFacade.
#pragma once

#include "CommExport.h"

class COMM_API CFacadeBase {
public:
    virtual ~CFacadeBase();

    // The object registered under `id`, or null when there is none. The
    // caller converts it to the class that the id stands for, after checking
    // for null.
    virtual void* GetFacade(int id) = 0;
};
