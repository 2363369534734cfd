// The HTTP client kit: one include for the client, its replies, post
// progress, the kit's exception and the request flags.
#pragma once

#include "CHttpClientT.h"
#include "CHttpPostStat.h"
#include "CHttpResponseT.h"
#include "httpclientexception.h"
#include "wininet.h"
