// The game-centre data the games facade holds: the detail list, the image
// map and the user's information record. Workers and the UI thread both
// reach it, so every access takes its lock and hands out copies; a worker
// keeps the store alive by its shared pointer, so it may outlive the facade.
#pragma once

#include "GameCenter/GameCentreTypes.h"
#include "GameCenter/UserInfoRecord.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class GameCentreStore {
public:
    // ---- the detail list, in the order the games were first received
    std::vector<GameDetailParams> GetGameDetailList() const;
    void SetGameDetailList(std::vector<GameDetailParams> list);
    // Changes the list in place under the lock (`edit` must not call back
    // into the store).
    void EditGameDetailList(const std::function<void(std::vector<GameDetailParams>&)>& edit);
    // A record of a game the list already has (same number: "0123" is 123)
    // replaces that record's fields, the id as the new record spells it;
    // any other record, also one with an empty id, is appended. A record of
    // status 3 (taken down) changes nothing. True when the list changed.
    bool MergeGameDetail(const GameDetailParams& record);

    // ---- the image map, keyed by the id text exactly as spelled
    // Adds the entry unless one with its id exists (which is kept); true
    // when added.
    bool AddGameImages(const GameImageInfo& images);
    std::optional<GameImageInfo> FindGameImages(const std::string& gameId) const;
    // The stored entry itself; entries are never changed or removed once
    // added, so the pointer stays valid as long as the store lives.
    const GameImageInfo* FindGameImagesEntry(const std::string& gameId) const;

    // ---- the logged-in user's information
    UserInfoRecord GetUserInfo() const;
    void SetUserInfo(const UserInfoRecord& record);

private:
    mutable std::mutex m_lock;
    std::vector<GameDetailParams> m_details;
    std::map<std::string, GameImageInfo> m_images;
    UserInfoRecord m_userInfo;
};
