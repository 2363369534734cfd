// The stand-in's routes for the setup programs' requests.
#pragma once

namespace jov::testing {

class OperatorStandIn;

// Account site, "client/uninstallTrack.action": the uninstaller's survey.
void AddSetupRoutes(OperatorStandIn& standIn);

}  // namespace jov::testing
