// Requests and the small callback objects handlers answer through.
#pragma once

#include <map>

#include "CefBase.h"
#include "CefTypes.h"

enum cef_resource_type_t {
    RT_MAIN_FRAME = 0,
    RT_SUB_FRAME,
    RT_STYLESHEET,
    RT_SCRIPT,
    RT_IMAGE,
    RT_FONT_RESOURCE,
    RT_SUB_RESOURCE,
    RT_OBJECT,
    RT_MEDIA,
    RT_WORKER,
    RT_SHARED_WORKER,
    RT_PREFETCH,
    RT_FAVICON,
    RT_XHR,
    RT_PING,
    RT_SERVICE_WORKER,
    RT_CSP_REPORT,
    RT_PLUGIN_RESOURCE,
    RT_NAVIGATION_PRELOAD_MAIN_FRAME = 19,
    RT_NAVIGATION_PRELOAD_SUB_FRAME,
};
typedef cef_resource_type_t ResourceType;

// One request (a navigation or a resource). Header names are compared
// without regard to case.
class CEF_EXPORT CefRequest : public virtual CefBaseRefCounted {
public:
    typedef std::multimap<CefString, CefString> HeaderMap;
    static CefRefPtr<CefRequest> Create();

    virtual bool IsReadOnly() = 0;
    virtual CefString GetURL() = 0;
    virtual void SetURL(const CefString& url) = 0;
    virtual CefString GetMethod() = 0;   // "GET" by default
    virtual void SetMethod(const CefString& method) = 0;
    virtual CefString GetReferrerURL() = 0;
    virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
    virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
    virtual CefString GetHeaderByName(const CefString& name) = 0;
    virtual void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) = 0;
    virtual int GetFlags() = 0;
    virtual void SetFlags(int flags) = 0;
    virtual ResourceType GetResourceType() = 0;
    virtual TransitionType GetTransitionType() = 0;
    virtual uint64_t GetIdentifier() = 0;
};

// Generic continue/cancel callback.
class CEF_EXPORT CefCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

// Completion callback without a result.
class CEF_EXPORT CefCompletionCallback : public virtual CefBaseRefCounted {
public:
    virtual void OnComplete() = 0;
};

enum cef_cert_status_t {
    CERT_STATUS_NONE = 0,
    CERT_STATUS_COMMON_NAME_INVALID = 1 << 0,
    CERT_STATUS_DATE_INVALID = 1 << 1,
    CERT_STATUS_AUTHORITY_INVALID = 1 << 2,
    CERT_STATUS_REVOKED = 1 << 6,
    CERT_STATUS_INVALID = 1 << 7,
};

class CEF_EXPORT CefX509Certificate : public virtual CefBaseRefCounted {
public:
    virtual CefString GetSubjectName() = 0;
    virtual CefString GetIssuerName() = 0;
};

// What is known of a failed certificate check.
class CEF_EXPORT CefSSLInfo : public virtual CefBaseRefCounted {
public:
    virtual cef_cert_status_t GetCertStatus() = 0;
    virtual CefRefPtr<CefX509Certificate> GetX509Certificate() = 0;
    // The TLS library's own text of the failure (this platform).
    virtual CefString GetErrorText() = 0;
};
