/*
 * Guards three independent pieces of data with one mutex, held only for the length of each call.
 * Reading a list and setting it later are therefore two separate steps, and a change made between
 * them by another thread is lost; EditGameDetailList covers both under one lock.
 */
#include "GameCenter/GameCentreStore.h"

#include "GameCenter/CGameCenterRequest.h"

namespace {
constexpr int32_t kStatusTakenDown = 3;
}

std::vector<GameDetailParams> GameCentreStore::GetGameDetailList() const {
    std::lock_guard lock(m_lock);
    return m_details;
}

void GameCentreStore::SetGameDetailList(std::vector<GameDetailParams> list) {
    std::lock_guard lock(m_lock);
    m_details = std::move(list);
}

void GameCentreStore::EditGameDetailList(const std::function<void(std::vector<GameDetailParams>&)>& edit) {
    std::lock_guard lock(m_lock);
    // An empty function is skipped, as calling it would throw.
    if (edit) edit(m_details);
}

bool GameCentreStore::MergeGameDetail(const GameDetailParams& record) {
    if (record.status == kStatusTakenDown) return false;
    std::lock_guard lock(m_lock);
    // Records with an empty id are not compared, so two of them give two entries.
    if (!record.gameId.empty()) {
        for (GameDetailParams& listed : m_details) {
            if (CGameCenterRequest::SameNumericId(listed.gameId, record.gameId)) {
                listed = record;
                return true;
            }
        }
    }
    m_details.push_back(record);
    return true;
}

bool GameCentreStore::AddGameImages(const GameImageInfo& images) {
    std::lock_guard lock(m_lock);
    // emplace leaves an existing entry alone. "0123" and "123" are two keys here, though
    // MergeGameDetail takes them for one game.
    return m_images.emplace(images.gameId, images).second;
}

std::optional<GameImageInfo> GameCentreStore::FindGameImages(const std::string& gameId) const {
    std::lock_guard lock(m_lock);
    auto found = m_images.find(gameId);
    if (found == m_images.end()) return std::nullopt;
    return found->second;
}

const GameImageInfo* GameCentreStore::FindGameImagesEntry(const std::string& gameId) const {
    std::lock_guard lock(m_lock);
    auto found = m_images.find(gameId);
    // The pointer outlives the lock because std::map does not move its elements when others are
    // inserted.
    return found == m_images.end() ? nullptr : &found->second;
}

UserInfoRecord GameCentreStore::GetUserInfo() const {
    std::lock_guard lock(m_lock);
    return m_userInfo;
}

void GameCentreStore::SetUserInfo(const UserInfoRecord& record) {
    std::lock_guard lock(m_lock);
    m_userInfo = record;
}
