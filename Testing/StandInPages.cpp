#include "StandInPages.h"

#include "OperatorStandIn.h"
#include "StandInGameCentre.h"
#include "StandInPageFiles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>

namespace jov::testing {

namespace {

using Request = nlohmann::ordered_json;  // "type" first, as a person writes it

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> QueryField(const StandInRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.query) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// A page's parts; page.html puts them together with the style and the bridge.
struct Page {
    std::string lang = "en";
    std::string title;
    std::string heading;
    std::string content;
    bool loadStart = false;    // tells the client at once that it is loading
    bool userInfo = false;     // then asks it to fetch the user's information
    std::string scripts;       // after the bridge
    std::string siteNav;       // the site's navigation bar (SiteNav), above the heading
};

// The navigation bar of the platform's pages: the brand and "Home" lead to
// the client page, "Store" to the store; `current` ("home", "store") is
// marked.
std::string SiteNav(const OperatorStandIn& standIn, const std::string& lang, const std::string& current) {
    const std::string home = standIn.BaseAddress() + "?ct=client&amp;request_locale=" + lang;
    auto link = [&](const std::string& id, const std::string& href, const std::string& label, const std::string& cls) {
        return "<a id=\"" + id + "\" class=\"" + cls + "\" href=\"" + href + "\">" + label + "</a>";
    };
    return "<nav class=\"site-nav\">" + link("site-brand", home, "JOVGames", "brand") +
           link("site-home", home, "Home", current == "home" ? "current" : "") +
           link("site-store", standIn.BaseAddress() + "platform/store/", "Store", current == "store" ? "current" : "") +
           "</nav>\n";
}

std::string Compose(const Page& page) {
    const std::map<std::string, std::string> parts = {
        {"LANG", page.lang},
        {"TITLE", Escape(page.title)},
        {"STYLE", std::string(page_files::pages_css)},
        {"BODY_ATTRIBUTES", std::string(page.loadStart ? " data-load-start" : "") + (page.userInfo ? " data-user-info" : "")},
        {"SITE_NAV", page.siteNav},
        {"HEADING", Escape(page.heading)},
        {"CONTENT", page.content},
        {"BRIDGE", std::string(page_files::bridge_js)},
        {"SCRIPTS", page.scripts},
    };
    // One pass: what a part holds is never read as a placeholder.
    const std::string_view shell = page_files::page_html;
    std::string out;
    size_t at = 0;
    while (at < shell.size()) {
        const size_t open = shell.find("{{", at);
        const size_t close = open == std::string_view::npos ? open : shell.find("}}", open);
        if (close == std::string_view::npos) {
            out.append(shell.substr(at));
            break;
        }
        out.append(shell.substr(at, open - at));
        auto part = parts.find(std::string(shell.substr(open + 2, close - open - 2)));
        if (part != parts.end()) out += part->second;
        at = close + 2;
    }
    return out;
}

void Serve(httplib::Response& response, const Page& page, int status = 200) {
    response.status = status;
    response.set_content(Compose(page), "text/html; charset=utf-8");
}

void NoSuchGame(httplib::Response& response) {
    Page page;
    page.title = "No such game";
    page.heading = "No such game";
    page.content = "<p id=\"no-such-game\">The stand-in has no such game.</p>";
    Serve(response, page, 404);
}

// A button that sends `request` to the client when clicked.
std::string Button(const std::string& id, const std::string& label, const std::string& request) {
    return "<button id=\"" + Escape(id) + "\" data-request=\"" + Escape(request) + "\">" + Escape(label) +
           "</button>";
}

std::string Language(const StandInRequest& request) {
    const std::string code = QueryField(request, "request_locale").value_or("en");
    const bool plain = !code.empty() && code.size() <= 16 && std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
    return plain ? code : "en";
}

// The client reads "gameId" as a number; an id that is none goes as text.
nlohmann::json GameIdValue(const std::string& gameId) {
    const bool digits = !gameId.empty() && gameId.size() <= 9 &&
                        std::all_of(gameId.begin(), gameId.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? nlohmann::json(std::stoi(gameId)) : nlohmann::json(gameId);
}

// The client page's catalogue: what its script lists, one entry per game
// with the request its button sends (none: the button is disabled).
std::string ClientPageCatalogue(const StandInGameCentre& centre) {
    nlohmann::json games = nlohmann::json::array();
    for (const StandInGame& game : centre.Games()) {
        nlohmann::json entry{{"id", game.gameId}, {"name", game.gameName}};
        if (game.webGame) {
            entry["kind"] = "Web game";
            entry["label"] = "Play";
            entry["request"] = Request{{"type", "open_game_view"}, {"url", centre.PageAddress(game)}}.dump();
        } else {
            // The client's own game view installs, updates and starts a
            // client game; the page only asks for it.
            entry["kind"] = "Client game";
            const Request detail{{"type", "to_client_game_detail"}, {"gameId", GameIdValue(game.gameId)}};
            entry["label"] = game.status == 3 ? "Unavailable" : game.status == 1 ? "Pre-register" : "Install";
            entry["request"] = game.status == 3 ? std::string() : detail.dump();
        }
        games.push_back(entry);
    }
    // Inside a script element "</" would end it.
    std::string text = games.dump();
    for (size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3)) text.insert(at + 1, "\\");
    return text;
}

std::string ClientPageContent(const StandInGameCentre& centre) {
    return "<div class=\"nav\">" + Button("nav-store", "Store", Request{{"type", "to_platform_store"}}.dump()) + " " +
           Button("nav-coins", "Coins", Request{{"type", "open_client_page"}, {"target", "coin"}}.dump()) +
           "</div>\n<div id=\"game-list\" class=\"list\"></div>\n<script type=\"application/json\" id=\"catalogue\">" +
           ClientPageCatalogue(centre) + "</script>";
}

void ClientPage(const OperatorStandIn& standIn, const StandInGameCentre& centre, const StandInRequest& request,
                httplib::Response& response) {
    Page page;
    page.lang = Language(request);
    page.siteNav = SiteNav(standIn, page.lang, "home");
    page.title = "JOVGames";
    page.heading = "JOVGames";
    page.loadStart = true;
    // As the operator's client page does: the client then fetches what it
    // tells a game that asks for "user_info".
    page.userInfo = true;
    page.content = ClientPageContent(centre);
    page.scripts = "<script>\n" + std::string(page_files::catalogue_js) + "</script>";
    Serve(response, page);
}

}  // namespace

std::string PayAddress(const OperatorStandIn& standIn, const std::string& gameId, const std::string& goodsId) {
    return standIn.BaseAddress() + "pay/?ac=payPage&gameId=" + gameId + "&goodsId=" + goodsId;
}

void AddPageRoutes(OperatorStandIn& standIn) {
    StandInGameCentre& centre = standIn.GameCentre();

    // The platform's start page as the client opens it ("?ct=client"); other
    // requests to the root are not served.
    standIn.SetRoute("GET", "/", false, [&standIn, &centre](const StandInRequest& request, httplib::Response& response) {
        if (QueryField(request, "ct") != "client") {
            OperatorStandIn::Reply(response, 404, "no such action");
            response.status = 404;
            return;
        }
        ClientPage(standIn, centre, request, response);
    });

    // Account site, "client/index.action": the main window's page, opened
    // with the login token and the language code.
    standIn.SetRoute("GET", "/client/index.action", false,
                     [&standIn, &centre](const StandInRequest& request, httplib::Response& response) {
                         for (const char* name : {"token", "request_locale"}) {
                             if (!QueryField(request, name)) {
                                 OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
                                 return;
                             }
                         }
                         ClientPage(standIn, centre, request, response);
                     });

    // The store page, at a game and server when the client names them.
    standIn.SetRoute("GET", "/platform/store/", false,
                     [&standIn, &centre](const StandInRequest& request, httplib::Response& response) {
                         const std::string chosen = QueryField(request, "gameId").value_or("");
                         const std::string server = QueryField(request, "serverId").value_or("");
                         std::string items;
                         std::string selection = "No game chosen.";
                         for (const StandInGame& game : centre.Games()) {
                             if (game.status == 3) continue;
                             const bool selected = !chosen.empty() && centre.FindGame(chosen) &&
                                                   centre.FindGame(chosen)->gameId == game.gameId;
                             if (selected)
                                 selection = "Chosen: " + game.gameName + (server.empty() ? "" : " on server " + server);
                             const Request buy{{"type", "open_payment_view"},
                                               {"url", PayAddress(standIn, game.gameId, "coins-100")}};
                             items += "<div class=\"item" + std::string(selected ? " selected" : "") +
                                      "\" id=\"store-" + Escape(game.gameId) + "\"><span class=\"name\">" +
                                      Escape(game.gameName) + "</span><span class=\"kind\">100 coins</span>" +
                                      Button("buy-" + game.gameId, "Buy", buy.dump()) + "</div>\n";
                         }
                         Page page;
                         page.lang = Language(request);
                         page.siteNav = SiteNav(standIn, page.lang, "store");
                         page.title = "Store";
                         page.heading = "Store";
                         page.loadStart = true;
                         page.content =
                             "<p id=\"store-selection\">" + Escape(selection) + "</p>\n<div class=\"nav\">" +
                             Button("top-up", "Top up coins",
                                    Request{{"type", "open_client_page"}, {"target", "coin"}}.dump()) +
                             "</div>\n<div id=\"store-list\" class=\"list\">\n" + items + "</div>";
                         Serve(response, page);
                     });

    // The payment page a payment window shows.
    standIn.SetRoute("GET", "/pay/", false, [&standIn, &centre](const StandInRequest& request,
                                                                 httplib::Response& response) {
        // A web game's page names its game and goods ("payPage"); a client
        // game's purchase comes with the order token the game centre handed
        // out for it ("payment", "paytoken-<game>-<goods>").
        std::string gameId = QueryField(request, "gameId").value_or("");
        std::string goods = QueryField(request, "goodsId").value_or("");
        const std::string action = QueryField(request, "ac").value_or("");
        if (action == "payment") {
            const std::string token = QueryField(request, "token").value_or("");
            const std::string prefix = "paytoken-";
            const size_t dash = token.find('-', prefix.size());
            gameId = token.rfind(prefix, 0) == 0 && dash != std::string::npos ? token.substr(prefix.size(), dash - prefix.size()) : "";
            goods = dash != std::string::npos ? token.substr(dash + 1) : "";
        }
        const std::optional<StandInGame> game = gameId.empty() ? std::nullopt : centre.FindGame(gameId);
        if ((action != "payPage" && action != "payment") || !game) {
            NoSuchGame(response);
            return;
        }
        Page page;
        page.title = "Payment";
        page.heading = "Payment";
        page.content =
            "<div class=\"item\" id=\"pay-order\"><span class=\"name\" id=\"pay-game\">" + Escape(game->gameName) +
            "</span><span class=\"kind\" id=\"pay-goods\">" + Escape(goods) + "</span>" +
            // Paying changes the balance the client shows.
            Button("confirm-pay", "Pay", "q7_msg_userinfo_update") + "</div>\n<div class=\"nav\">" +
            Button("pay-help", "Help",
                   Request{{"type", "open_external_view"}, {"url", standIn.BaseAddress() + "support/support/index.action"}}
                       .dump()) +
            "</div>";
        Serve(response, page);
    });

    // A web game's page, as the play site serves it in a game window.
    standIn.SetRoute("GET", "/play/", false, [&standIn, &centre](const StandInRequest& request,
                                                                  httplib::Response& response) {
        const std::optional<StandInGame> game = centre.FindGame(QueryField(request, "game").value_or(""));
        if (!game || !game->webGame) {
            NoSuchGame(response);
            return;
        }
        const Request pay{{"type", "open_payment_view"}, {"url", PayAddress(standIn, game->gameId, "gems-10")}};
        Page page;
        page.title = game->gameName;
        page.heading = game->gameName;
        page.content = "<canvas id=\"game-canvas\" width=\"320\" height=\"240\"></canvas>\n"
                       "<div class=\"nav\"><span id=\"game-time\">0.0 s</span> " +
                       Button("pay", "Buy 10 gems", pay.dump()) + "</div>";
        page.scripts = "<script>\n" + std::string(page_files::game_js) + "</script>";
        Serve(response, page);
    });
}

}  // namespace jov::testing
