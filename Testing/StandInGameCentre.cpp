/*
 * Keeps a catalogue of games and a list of games for each user in memory, and answers requests
 * about them. Construction puts the built-in games through SetGame, which stores each one and
 * registers routes for its pictures, and then adds the two game-centre routes. A details request
 * is split into ids, each looked up with FindGame and turned into JSON by DetailElement. One mutex
 * guards the catalogue, the raw reply and the user lists; it is not recursive, so it must be
 * released before calling a method that locks it. The handlers hold "this", so the object must
 * outlive its routes.
 */
#include "StandInGameCentre.h"

#include "StandInPictures.h"

#include <algorithm>

namespace jov::testing {

namespace {

// The test for empty is needed because all_of is true for an empty range.
bool Digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The same number ("0123" and "123").
bool SameId(const std::string& a, const std::string& b) {
    // Texts that are not numbers match nothing, not even themselves.
    if (!Digits(a) || !Digits(b)) return false;
    // Comparing the texts without leading zeros works for ids of any length, with no integer to
    // overflow. A text of zeros only becomes "0".
    auto significant = [](const std::string& s) {
        const size_t first = s.find_first_not_of('0');
        return first == std::string::npos ? std::string("0") : s.substr(first);
    };
    return significant(a) == significant(b);
}

// The first field of that name wins. An absent field and an empty one both give "", so
// HasQueryField is there to tell them apart.
std::string QueryField(const StandInRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.query) {
        if (key == name) return value;
    }
    return {};
}

bool HasQueryField(const StandInRequest& request, const std::string& name) {
    return std::any_of(request.query.begin(), request.query.end(),
                       [&](const auto& field) { return field.first == name; });
}

// Gives the game all five pictures at revision 1. Address, package and web-game flag keep their
// defaults until the caller sets them.
StandInGame MakeGame(const std::string& id, const std::string& name, int status, const std::string& version,
                     int versionCode) {
    StandInGame game;
    game.gameId = id;
    game.gameName = name;
    game.status = status;
    game.version = version;
    game.versionCode = versionCode;
    for (const std::string& picture : StandInGameCentre::PictureNames())
        game.images[picture] = StandInGameCentre::PicturePath(id, picture);
    return game;
}

}  // namespace

const std::vector<std::string>& StandInGameCentre::PictureNames() {
    static const std::vector<std::string> names = {"icon_s", "icon_b", "back_pic", "long_back_pic", "icon_shortcut"};
    return names;
}

std::vector<StandInGame> StandInGameCentre::BuiltInGames() {
    std::vector<StandInGame> games;
    StandInGame sample = MakeGame("1042", "Sample Game", 2, "1.0.0", 100);
    sample.packagePath = "/packages/games/1042.zip";
    games.push_back(sample);
    games.push_back(MakeGame("1043", "Star Harbour", 1, "0.9.0", 90));
    games.push_back(MakeGame("1044", "Retired Quest", 3, "2.1.0", 210));
    StandInGame web = MakeGame("1045", "Square Dash", 2, "1.0.0", 100);
    web.webGame = true;
    games.push_back(web);
    return games;
}

// The revision is part of the path, so a new revision is a new address: "1042", "icon_b", 2 gives
// "/gameimg/1042/icon_b-2.png".
std::string StandInGameCentre::PicturePath(const std::string& gameId, const std::string& name, int revision) {
    return "/gameimg/" + gameId + "/" + name + "-" + std::to_string(revision) + ".png";
}

uint32_t StandInGameCentre::PictureColour(const std::string& path) {
    // One colour for each kind of picture, whatever the game.
    static const std::pair<const char*, uint32_t> kColours[] = {
        {"/icon_s", 0x7CB342}, {"/icon_b", 0x6A1B9A}, {"/back_pic", 0x00838F}, {"/long_back_pic", 0x4E342E},
        {"/icon_shortcut", 0x8D6E63}};
    // The leading slash in the names keeps "/back_pic" from matching inside
    // "/long_back_pic-1.png". A path of no known kind gets the last colour.
    for (const auto& [name, colour] : kColours)
        if (path.find(name) != std::string::npos) return colour;
    return 0x546E7A;
}

std::string StandInGameCentre::PictureBytes(const std::string& path) {
    // The path in its last row: each picture differs from the others.
    const bool background = path.find("back_pic") != std::string::npos;
    // Without a slash, "back_pic" matches both background kinds, which are 320 by 180; the rest
    // are 64 by 64.
    return SolidPicture(background ? 320 : 64, background ? 180 : 64, PictureColour(path), path);
}

StandInGameCentre::StandInGameCentre(OperatorStandIn& standIn) : m_standIn(standIn) {
    for (const StandInGame& game : BuiltInGames()) SetGame(game);
    AddRoutes();
}

// A copy taken under the lock, so the caller can walk it while requests or SetGame go on.
std::vector<StandInGame> StandInGameCentre::Games() const {
    std::lock_guard lock(m_mutex);
    return m_games;
}

std::optional<StandInGame> StandInGameCentre::FindGame(const std::string& gameId) const {
    std::lock_guard lock(m_mutex);
    // Ids are compared as numbers here but as text in SetGame, so "1042" and "01042" can both be
    // stored; the earlier entry is then the one found.
    for (const StandInGame& game : m_games) {
        if (SameId(game.gameId, gameId)) return game;
    }
    return std::nullopt;
}

void StandInGameCentre::SetGame(const StandInGame& game) {
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_games.begin(), m_games.end(),
                                  [&](const StandInGame& known) { return known.gameId == game.gameId; });
        if (found != m_games.end()) *found = game;
        else m_games.push_back(game);
    }
    ServePictures(game);
}

// Needs the id exactly as the catalogue spells it. Picture routes and user lists are left as they
// are.
void StandInGameCentre::RemoveGame(const std::string& gameId) {
    std::lock_guard lock(m_mutex);
    m_games.erase(std::remove_if(m_games.begin(), m_games.end(),
                                 [&](const StandInGame& known) { return known.gameId == gameId; }),
                  m_games.end());
}

void StandInGameCentre::ServePictures(const StandInGame& game) {
    for (const auto& [name, path] : game.images) {
        if (path.empty() || path[0] != '/') continue;
        // The path is captured by value because the game may be gone when a request comes. The
        // bytes are made from the path alone.
        m_standIn.SetRoute("GET", path, false, [path](const StandInRequest&, httplib::Response& response) {
            response.status = 200;
            response.set_content(PictureBytes(path), "image/png");
        });
    }
}

std::string StandInGameCentre::Address(const std::string& path) const {
    const std::string base = m_standIn.BaseAddress();  // ends with "/"
    // The base already ends with a slash, so one leading slash of the path is dropped to avoid a
    // double one.
    return base + (path.empty() || path[0] != '/' ? path : path.substr(1));
}

std::string StandInGameCentre::PageAddress(const StandInGame& game) const {
    // An address set on the game wins over both derived ones and is returned unchanged.
    if (!game.url.empty()) return game.url;
    // Web games open on the play site's game pages, which the client shows
    // in game windows.
    return Address(game.webGame ? "/play/?game=" + game.gameId : "/platform/game/" + game.gameId);
}

nlohmann::json StandInGameCentre::DetailElement(const StandInGame& game) const {
    nlohmann::json element;
    element["gameId"] = game.gameId;
    element["gameName"] = game.gameName;
    element["status"] = game.status;
    element["version"] = game.version;
    element["versionCode"] = game.versionCode;
    element["url"] = PageAddress(game);
    // Each of the five names appears in the element, with "" where the game has no such picture.
    for (const std::string& name : PictureNames()) {
        auto found = game.images.find(name);
        const std::string path = found == game.images.end() ? std::string() : found->second;
        // Paths on the stand-in become addresses; anything else is sent as it is.
        element[name] = path.empty() ? std::string() : (path[0] == '/' ? Address(path) : path);
    }
    return element;
}

void StandInGameCentre::SetRawDetailReply(std::optional<std::string> body) {
    std::lock_guard lock(m_mutex);
    m_rawDetailReply = std::move(body);
}

std::set<std::string> StandInGameCentre::UserGames(const std::string& userId) const {
    std::lock_guard lock(m_mutex);
    // Uses find instead of the index operator, which would insert an entry and cannot be used in a
    // const method.
    auto found = m_userGames.find(userId);
    return found == m_userGames.end() ? std::set<std::string>() : found->second;
}

void StandInGameCentre::AddRoutes() {
    // The id list is sent as "gameIds" and signed as "gameId".
    auto detailSigned = [](const StandInRequest& request) {
        std::map<std::string, std::string> params;
        for (const auto& [name, value] : request.query) {
            // The signature cannot cover itself, so it is left out of the signed parameters.
            if (name == "sign") continue;
            params[name == "gameIds" ? "gameId" : name] = value;
        }
        return params;
    };
    m_standIn.SetGameCentreRoute(
        "GET", "exeGame", "getGameDetail", true,
        [this](const StandInRequest& request, httplib::Response& response) {
            if (!HasQueryField(request, "gameIds") || !HasQueryField(request, "clientId")) {
                OperatorStandIn::Reply(response, 400, "missing parameter");
                return;
            }
            {
                // This lock must end before the loop below, because FindGame takes the same mutex
                // and would deadlock.
                std::lock_guard lock(m_mutex);
                // Comes after the parameter check, so a request without its parameters still gets
                // 400 while a raw reply is set. The body is sent without the usual wrapping by
                // Reply.
                if (m_rawDetailReply) {
                    response.status = 200;
                    response.set_content(*m_rawDetailReply, "application/json;charset=UTF-8");
                    return;
                }
            }
            // Made an array from the start, so that no match is sent as [] and not as null.
            nlohmann::json list = nlohmann::json::array();
            const std::string ids = QueryField(request, "gameIds");
            size_t start = 0;
            // For "1042,1043" the pieces start at 0 and 5, and the next start, 10, is past the
            // size of 9. An unknown id or an empty piece adds nothing, and a repeated id is listed
            // twice.
            while (start <= ids.size()) {
                size_t end = ids.find(',', start);
                if (end == std::string::npos) end = ids.size();
                if (std::optional<StandInGame> game = FindGame(ids.substr(start, end - start)))
                    list.push_back(DetailElement(*game));
                start = end + 1;
            }
            nlohmann::json data;
            data["gameInfoList"] = list;
            OperatorStandIn::Reply(response, 200, "success", data.dump());
        },
        detailSigned);

    m_standIn.SetGameCentreRoute(
        "POST", "exeGame", "updateUserGameList", true,
        [this](const StandInRequest& request, httplib::Response& response) {
            for (const char* name : {"userId", "gameId", "operation", "clientId"}) {
                if (!request.Has(name)) {
                    OperatorStandIn::Reply(response, 400, std::string("missing parameter: ") + name);
                    return;
                }
            }
            const std::string operation = request.Field("operation");
            if (operation != "0" && operation != "1") {
                OperatorStandIn::Reply(response, 400, "unknown operation");
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                // The index operator creates the list on the user's first request. Being a set, it
                // ignores a second insert and the removal of an absent game. Ids are kept as sent,
                // without a look in the catalogue.
                std::set<std::string>& games = m_userGames[request.Field("userId")];
                if (operation == "1") games.insert(request.Field("gameId"));
                else games.erase(request.Field("gameId"));
            }
            OperatorStandIn::Reply(response, 200, "success");
        });
}

}  // namespace jov::testing
