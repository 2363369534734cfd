// The game-detail request: for a list of game ids, each game's name,
// status, version and picture addresses ("?ct=exeGame&ac=getGameDetail",
// signed GET), merged into the games facade's detail list; then the
// caller's finish callback runs on the UI thread (the owner window's), while
// the worker waits for it.
//
// A taken-down game (status 3) is left out. An element with a member of the
// wrong type or an id that is not plain digits is skipped alone: the others
// are merged and the callback runs. A reply that fails (no reply, junk,
// "state" false, no data.gameInfoList) changes nothing and runs no callback.
#pragma once

#include "GameCenter/CGameCenterRequest.h"
#include "GameCenter/GameCentreTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameCentreStore;

class CGetGameDetailThread : public CGameCenterRequest {
public:
    // A list of many games with five picture addresses each fits easily.
    static constexpr size_t kReplyCap = kMaxReplyBytes;

    // `gameIds`: decimal ids joined by ","; sent as they are.
    CGetGameDetailThread(CFacadeBase* registry, HWND owner, std::wstring gameIds);
    ~CGetGameDetailThread() override;

    void SetFinishCallback(std::function<void()> callback) { m_finish = std::move(callback); }

    // The records of a reply, in order, taken-down games and bad elements
    // left out; false (nothing to merge, no callback) for a reply that fails.
    static bool ParseDetails(const std::string& reply, std::vector<GameDetailParams>& records);

private:
    void Request() override;
    void HttpResponseAnalyze(const std::string& reply);

    std::wstring m_gameIds;
    std::function<void()> m_finish;
    // Taken on the creating thread, so the worker never reaches into a
    // facade that may be going away.
    std::shared_ptr<GameCentreStore> m_store;
};
