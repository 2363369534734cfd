// The stand-in's further game-centre requests (game login information,
// event reports, payment token, login report, online-time task,
// pre-registration, account information). Their routes are added in
// StandInGameRequests.cpp; the games come from StandInGameCentre.
#pragma once

#include "OperatorStandIn.h"

namespace jov::testing {

class StandInGameRequests {
public:
    explicit StandInGameRequests(OperatorStandIn& standIn);

private:
    void AddRoutes();

    OperatorStandIn& m_standIn;
};

}  // namespace jov::testing
