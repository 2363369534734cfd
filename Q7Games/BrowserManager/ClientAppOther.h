// The engine application object of every other engine sub-process (GPU,
// utility): it changes nothing.
#pragma once

#include "ClientApp.h"

namespace Browser {

class ClientAppOther : public ClientApp {
public:
    ClientAppOther() = default;

private:
    IMPLEMENT_REFCOUNTING(ClientAppOther);
};

}  // namespace Browser
