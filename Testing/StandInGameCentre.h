// The stand-in's game centre: a small catalogue of test games, their
// pictures served on the stand-in, and the game-centre routes of the
// platform site for the game details and the user's game list.
//
//   standIn.GameCentre().Games()                 // the catalogue
//   standIn.GameCentre().SetGame(game)           // add or change a game (serves its pictures)
//   standIn.RequestsTo(OperatorStandIn::GameCentreRoute("exeGame", "getGameDetail"))
//
// Routes (platform site, "?ct=exeGame&ac=..."):
//   GET  getGameDetail       "gameIds" (ids joined by ","), "clientId", "sign"; signed over
//                            "ac", "clientId", "ct" and "gameId" (the id list under that name).
//                            Answers data.gameInfoList with the catalogue's games among the ids
//                            (matched by number, spelled as the catalogue spells them).
//   POST updateUserGameList  "userId", "gameId", "operation", "clientId", "sign"; the user's
//                            list of games (UserGames) gains (1) or loses (0) the game.
#pragma once

#include "OperatorStandIn.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace jov::testing {

// One game of the catalogue.
struct StandInGame {
    std::string gameId;       // as the catalogue spells it
    std::string gameName;
    int status = 2;           // 1 pre-registration, 3 taken down, 4 pre-registered, else installable
    std::string version;
    int versionCode = 1;
    std::string url;          // its page when set; else "<base>play/?game=<id>" for a web
                              // game, "<base>platform/game/<id>" for a client game
    bool webGame = false;     // played in a game window on its page, not installed
    // Its pictures by name ("icon_b", "icon_s", "back_pic", "long_back_pic",
    // "icon_shortcut"): a path served on the stand-in, or "" for none.
    std::map<std::string, std::string> images;
    // Its package, when it has one: a path on the stand-in, and what the
    // game's records say of it.
    std::string packagePath;
    std::string packageMd5;
    long long packageSize = 0;
};

class StandInGameCentre {
public:
    // The five picture names, in the order the client fetches them.
    static const std::vector<std::string>& PictureNames();
    // The games every stand-in starts with: 1042 the sample game
    // (installable), 1043 open for pre-registration, 1044 taken down, and
    // 1045 a web game (the stand-in serves its page, StandInPages.h).
    static std::vector<StandInGame> BuiltInGames();
    // The picture path the built-in games use: "/gameimg/<id>/<name>-<rev>.png".
    static std::string PicturePath(const std::string& gameId, const std::string& name, int revision = 1);
    // What the stand-in serves at a picture path: a PNG of one colour by the
    // kind of picture (PictureColour), naming the path in its last row.
    static std::string PictureBytes(const std::string& path);
    static uint32_t PictureColour(const std::string& path);

    explicit StandInGameCentre(OperatorStandIn& standIn);

    std::vector<StandInGame> Games() const;
    // The game whose id names the same number as `gameId` ("0123" is 123).
    std::optional<StandInGame> FindGame(const std::string& gameId) const;
    // Adds the game or replaces the one with the same id text, and serves
    // its pictures.
    void SetGame(const StandInGame& game);
    void RemoveGame(const std::string& gameId);

    // An absolute address of a path on the stand-in.
    std::string Address(const std::string& path) const;
    // The address of the game's page (its "url" in the details).
    std::string PageAddress(const StandInGame& game) const;
    // The element of data.gameInfoList the details answer for `game`.
    nlohmann::json DetailElement(const StandInGame& game) const;

    // Makes getGameDetail answer exactly `body` (status 200), whatever the
    // ids; std::nullopt goes back to the catalogue's answer.
    void SetRawDetailReply(std::optional<std::string> body);

    // The games each user's list holds (updateUserGameList).
    std::set<std::string> UserGames(const std::string& userId) const;

private:
    void AddRoutes();
    void ServePictures(const StandInGame& game);

    OperatorStandIn& m_standIn;
    mutable std::mutex m_mutex;
    std::vector<StandInGame> m_games;
    std::optional<std::string> m_rawDetailReply;
    std::map<std::string, std::set<std::string>> m_userGames;
};

}  // namespace jov::testing
