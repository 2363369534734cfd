// Progress of a request posted step by step (CHttpClientT::BeginPost,
// Proceed, Query).
#pragma once

#include "WinDef.h"

namespace Ryeol {

class CHttpPostStat {
public:
    // True from BeginPost until the response has been handed out (or the
    // post failed).
    BOOL IsActive() const { return m_active; }
    // The size of the whole body, and how much of it has gone out.
    ULONGLONG TotalByte() const { return m_total; }
    ULONGLONG PostedByte() const { return m_posted; }

    BOOL m_active = FALSE;
    ULONGLONG m_total = 0;
    ULONGLONG m_posted = 0;
};

typedef CHttpPostStat CHttpPostStatA;
typedef CHttpPostStat CHttpPostStatW;

}  // namespace Ryeol
