// The stand-in's further game-centre requests: the play check, game event
// reports, the game login report, the online-time task, pre-registration,
// the account information (user info, level, privilege icons, the head
// picture) and the purchase site's payment token.
//
// Routes (platform site "?ct=...&ac=..." unless said otherwise; "cookie"
// means the request is refused with code 401 without a "cookie" header):
//   POST exeGame/play          signed; "clientId", "gameId", "userId"; cookie. A game of the
//                              catalogue: state true, data {gameStatus (3 for a taken-down game,
//                              else 2), userStatus (1 for a blocked user), isTestUser, loginParam
//                              {uid, gameId, ticket}, versionCode, version, url}; any other game:
//                              state false, "no such game".
//   POST exeGame/gameReport    signed; the seven actions' fields; cookie.
//   POST exeGame/loginReport   signed; "clientId", "gameId", "serverId", "userId"; cookie.
//   GET  pointTask/onlineTask  unsigned; "game_id"; cookie.
//   POST user/getInfo          unsigned; "auth" ("auth-<user id>"); the user's record, whose
//                              pictures are HeadPictureAddress(user) and (client) ...&size=small.
//   POST miniClient/getMyLevel, miniClient/myPrivilegeIcon   unsigned; "auth".
//   GET  /platform/activity/?ct=activity&ac=pre_register   signed over "ac", "ct", "gameid"
//                              (no "clientId"); cookie; data {point: 50}.
//   POST /pay/?ac=setClientPayData&is_micro=1   unsigned; the purchase fields; cookie;
//                              data {token: "paytoken-<game id>-<goods id>"}.
//   GET  /images/head.png      the head picture (PNG bytes).
#pragma once

#include "OperatorStandIn.h"

#include <mutex>
#include <set>
#include <cstdint>
#include <string>

namespace jov::testing {

class StandInGameRequests {
public:
    static constexpr const char* kHeadPicturePath = "/images/head.png";
    static constexpr const char* kPreRegisterPath = "/platform/activity/";
    static constexpr const char* kPayPath = "/pay/";
    static constexpr int kPreRegisterPoints = 50;

    explicit StandInGameRequests(OperatorStandIn& standIn);

    // What the head-picture address serves: a PNG of one colour.
    static std::string HeadPictureBytes();
    static constexpr uint32_t kHeadPictureColour = 0xC2185B;
    // The user information's picture address for `userId`.
    std::string HeadPictureAddress(const std::string& userId) const;
    // The payment token the purchase site hands out for a game and goods.
    static std::string PayToken(const std::string& gameId, const std::string& goodsId);

    // "play" answers this user as blocked (userStatus 1) from now on.
    void SetBlockedUser(const std::string& userId, bool blocked);

private:
    void AddRoutes();
    bool IsBlocked(const std::string& userId) const;

    OperatorStandIn& m_standIn;
    mutable std::mutex m_mutex;
    std::set<std::string> m_blockedUsers;
};

}  // namespace jov::testing
