// The reply of the version check, read from the web API's JSON:
//
//   {"code":200,"msg":"...","data":{"version":"v1.0.4","url":"https://..."}}
//
// success: "code" is 200. version: "data"."version" without one leading
// "v", kept only when it is a plain dotted version (1 to 4 parts of decimal
// digits): it goes to the updater's command line, so nothing else may pass.
// message: "msg". address: "data"."url".
//
// Text that is not JSON leaves every field at its default. A member of an
// unexpected type (a "code" that is a text, a "data" that is a number...)
// makes the constructor throw std::exception, as the JSON reader does; the
// check treats that as a failed check.
#pragma once

#include "UpdateExport.h"

#include <string>

namespace Json {
class Value;
}

class UPDATE_API CCheckUpdateParams {
public:
    CCheckUpdateParams() = default;
    explicit CCheckUpdateParams(const char* json);
    CCheckUpdateParams(const CCheckUpdateParams&) = default;
    CCheckUpdateParams& operator=(const CCheckUpdateParams&) = default;
    virtual ~CCheckUpdateParams();

    // 1 to 4 parts of decimal digits joined by single dots.
    static bool IsPlainVersion(const std::wstring& text);

    bool m_bSuccess = false;
    std::wstring m_strVersion;
    std::wstring m_strMessage;
    std::wstring m_strUrl;

private:
    void ResponseAnalyze(const char* json);
    void ResponseData(const Json::Value& data);
};
