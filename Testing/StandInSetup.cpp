#include "StandInSetup.h"

#include "OperatorStandIn.h"

namespace jov::testing {

void AddSetupRoutes(OperatorStandIn& standIn) {
    // Signed over "clientId", "clientType", "feedback" and "option".
    standIn.SetRoute("POST", "/client/uninstallTrack.action", true,
                     [](const StandInRequest& request, httplib::Response& response) {
                         // The first gap in this order ends the handler: without "feedback" and
                         // "option", the reply is 400, "missing parameter: feedback".
                         for (const char* name : {"clientId", "clientType", "feedback", "option"}) {
                             if (!request.Has(name)) {
                                 OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
                                 return;
                             }
                         }
                         OperatorStandIn::Reply(response, 200, "success");
                     });
}

}  // namespace jov::testing
