// The operator's web pages on the stand-in, with the scripts that call the
// client through its page bridge (window.cefQuery), as the operator's own
// pages do. The page files live in Testing/StandInPages and are built into
// the stand-in; each page is filled in with the stand-in's catalogue.
//
// Pages (GET; each has a status line #bridge-status that says when the
// bridge is missing, what was sent, and a refusal's code and message):
//   /client/index.action?token=..&request_locale=..   the main window's page (also "/?ct=client"):
//       the catalogue as items #game-<id>, each with a button #play-<id>: a web game's sends
//       {"type":"open_game_view","url":"<its page>"}, a client game's
//       {"type":"to_client_game_detail","gameId":<id>} (a taken-down game's is disabled);
//       #nav-store sends {"type":"to_platform_store"}, #nav-coins
//       {"type":"open_client_page","target":"coin"}; on load it sends {"type":"on_load_start"}.
//   /platform/store/?gameId=..&serverId=..   the store: items #store-<id> (the chosen game has
//       the class "selected"), #buy-<id> sends {"type":"open_payment_view","url":PayAddress(id,
//       "coins-100")}; #top-up sends {"type":"open_client_page","target":"coin"}; on_load_start.
//   /pay/?ac=payPage&gameId=..&goodsId=..   the payment page: #confirm-pay sends
//       "q7_msg_userinfo_update" (the balance changed), #pay-help sends
//       {"type":"open_external_view","url":"<base>support/support/index.action"}.
//   /play/?game=<id>   a web game's page: #game-canvas animates (an orange square runs across a
//       dark field), #pay sends {"type":"open_payment_view","url":PayAddress(id,"gems-10")}.
// An unknown game answers 404.
#pragma once

#include <string>

namespace jov::testing {

class OperatorStandIn;

void AddPageRoutes(OperatorStandIn& standIn);

// The payment page's address for a game's goods.
std::string PayAddress(const OperatorStandIn& standIn, const std::string& gameId, const std::string& goodsId);

}  // namespace jov::testing
