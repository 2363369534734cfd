// A small page message: {"type": text, "data": {"url": text}}.
#pragma once

#include "UtilityExport.h"

#include <string>

class UTILITY_API CMainWebParams {
public:
    CMainWebParams();
    // Parses zero-terminated UTF-8 JSON text. Null, empty or non-JSON text
    // leaves both members empty; "type" is read first, then "url" of the
    // object "data". A missing or null member is empty text; a member that is
    // not a text stays empty and ends the reading.
    explicit CMainWebParams(const char* text);
    CMainWebParams(const CMainWebParams& other);
    CMainWebParams& operator=(const CMainWebParams& other);
    ~CMainWebParams();

    std::wstring type;
    std::wstring url;
};
