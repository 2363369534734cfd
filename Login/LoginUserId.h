// The rule a user id from the account site (or from the external-account
// hand-off) must pass before it names a folder under "Users/" or is stored:
// the settings store's own, so that every path made from a user id is
// checked alike.
#pragma once

#include "CUserSettingStore.h"

#include <string>

namespace LoginUserId {

inline bool IsPlain(const std::wstring& id) { return CUserSettingStore::IsPlainUserId(id.c_str()); }

}  // namespace LoginUserId
