#include "StandInGameRequests.h"

#include "StandInGameCentre.h"

namespace jov::testing {

StandInGameRequests::StandInGameRequests(OperatorStandIn& standIn) : m_standIn(standIn) { AddRoutes(); }

void StandInGameRequests::AddRoutes() {}

}  // namespace jov::testing
