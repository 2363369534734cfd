// What every game-centre request to the operator's web API shares: one
// worker object per request, started with Start(true) (or Start(false)) and
// deleting itself, which
//   - sends the login cookies as one "Cookie" header built from the login
//     facade's cookie JSON (no usable cookie text: no request at all),
//   - sends its parameters (UTF-8) in the order its request lists them and
//     "sign" last, signed over an ordered map (byte order of the keys) that
//     holds "clientId" and, for a GET, the address's "ct" and "ac",
//   - reads its reply whole, up to a cap of its own (never above 1 MiB); a
//     longer reply is not parsed at all,
//   - reads reply members by strict rules (texts are JSON strings or
//     booleans, integers are whole numbers or booleans, a missing or null
//     member is empty / 0 / false): a member of another type is reported as
//     such, so a parser can skip one bad element and go on,
//   - hands its result to the owner window by a posted message or a task on
//     the UI thread; the worker never waits for a window that is gone.
//
// A derived worker implements Request(); exceptions of the HTTP kit and the
// JSON reader are caught around it (OnRequestFailed is told). Tasks sent to
// the UI thread must capture by value: the worker may be gone when they run.
#pragma once

#include "CHttpThreadBase.h"
#include "windows.h"

#include <jsoncpp/json/json.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CFacadeBase;

class CGameCenterRequest : public CHttpThreadBase {
public:
    // Parameters as sent, in order (UTF-8 names and values).
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The signed parameter map, ordered by byte comparison of the keys.
    using SignedMap = std::map<std::string, std::string>;

    // No reply is ever read beyond this.
    static constexpr size_t kMaxReplyBytes = 1024 * 1024;

    CGameCenterRequest(CFacadeBase* registry, HWND owner, std::wstring address);
    ~CGameCenterRequest() override;

    // How long a waiting side waits before the request is cancelled (ms).
    void SetTimeoutMs(DWORD ms) { m_dwTimeOut = ms; }

    // ---- shared rules, usable without a worker -----------------------------

    // The platform web site's root followed by "?ct=<ct>&ac=<ac>".
    static std::wstring GameCentreAddress(std::string_view ct, std::string_view ac);

    // The cookie header text of a cookie JSON object: "name=value;" for each
    // member in byte order of the names ("{}" gives ""). Numbers, booleans,
    // null (empty) and nested values (compact JSON) are turned into text.
    // Nothing (no request) for a text that is empty or not a JSON object,
    // and for a name or value with a control character, a name with "=",
    // ";" or a blank, or a value with ";" (one member must not smuggle in a
    // further cookie or header).
    static std::optional<std::string> CookieHeaderText(const std::wstring& cookieJson);

    // True for 1 to `maxDigits` ASCII digits and nothing else: the only game
    // and user ids that may become part of a path or a request.
    static bool IsPlainDigits(std::string_view text, size_t maxDigits = 18);
    static bool IsPlainDigits(std::wstring_view text, size_t maxDigits = 18);

    // Two plain-digit ids naming the same number ("0123" and "123").
    static bool SameNumericId(std::string_view a, std::string_view b);

    // The reply as a JSON object; false for anything else.
    static bool ParseObject(const std::string& text, Json::Value& root);

    // Member reading (see above). `object` that is not an object reads as
    // empty. False (and `out` untouched) for a member of a wrong type.
    static bool ReadText(const Json::Value& object, const char* name, std::string& out);
    static bool ReadInt(const Json::Value& object, const char* name, int32_t& out);
    static bool ReadBool(const Json::Value& object, const char* name, bool& out);

    // Signature of a parameter map (lower-case hex), as the web API checks it.
    static std::string Sign(const SignedMap& params);
    // The client id (cached by the utility library).
    static std::string ClientId();

protected:
    // The request; runs on the request thread. Exceptions are caught.
    virtual void Request() = 0;
    // The request ended by an exception (transport failure, cancel, a bad
    // reply in the JSON reader): `what` is its text. Nothing by default.
    virtual void OnRequestFailed(const std::string& what) { (void)what; }

    CFacadeBase* Registry() const { return m_pRegistry; }
    HWND Owner() const { return m_hOwner; }
    const std::wstring& Address() const { return m_strAddress; }

    // Adds the login cookie header (from the login facade of the registry).
    // False when there is no login facade or its cookie text is not usable:
    // the request must then not be sent.
    bool AddLoginCookieHeader();

    // Sends a GET of Address() with `query` appended in order and then
    // "sign" = `sign` (none when `sign` is empty).
    void SendGet(const Fields& query, const std::string& sign);
    // Sends a POST of Address() with `form` in order and then "sign" (none
    // when empty) as its form body, 1024 bytes at a time.
    void SendPost(const Fields& form, const std::string& sign);

    // Reads the reply of the last Send whole, up to `cap` bytes (at most
    // kMaxReplyBytes), into `text` (cut at a NUL). Kinds: a reply within the
    // cap, an empty reply, a longer one (`text` then empty). The HTTP status
    // is left in `status`.
    enum class Reply { Read, Empty, TooLong };
    Reply ReadReply(size_t cap, std::string& text, DWORD* status = nullptr);

    // Posts `message` to the owner window; false when there is none or it
    // is gone (nothing was posted, so nothing it carries was handed over).
    bool PostToOwner(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs `task` on the UI thread (the utility library's task loop, for the
    // owner window) and waits until it has run. Gives up, false, when the
    // owner window goes away or the request is cut off first; `task` may
    // then still run later, or be dropped.
    bool RunOnOwnerThread(std::function<void()> task);

private:
    void Run() final;

    CFacadeBase* m_pRegistry;
    HWND m_hOwner;
    std::wstring m_strAddress;
};
