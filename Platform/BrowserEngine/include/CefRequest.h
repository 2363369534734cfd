// Requests and the small callback objects handlers answer through.
#pragma once

#include <map>
#include <vector>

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

enum cef_postdataelement_type_t {
    PDE_TYPE_EMPTY = 0,
    PDE_TYPE_BYTES,
    PDE_TYPE_FILE,   // not made here: elements hold bytes only
};

// One piece of a request body.
class CEF_EXPORT CefPostDataElement : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefPostDataElement> Create();
    virtual bool IsReadOnly() = 0;
    virtual void SetToEmpty() = 0;
    virtual void SetToBytes(size_t size, const void* bytes) = 0;
    virtual cef_postdataelement_type_t GetType() = 0;
    virtual size_t GetBytesCount() = 0;
    // Copies up to `size` bytes; returns how many were copied.
    virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

// A request body: its elements, sent one after the other.
class CEF_EXPORT CefPostData : public virtual CefBaseRefCounted {
public:
    typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;
    static CefRefPtr<CefPostData> Create();
    virtual bool IsReadOnly() = 0;
    virtual size_t GetElementCount() = 0;
    virtual void GetElements(ElementVector& elements) = 0;
    virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
    virtual void RemoveElements() = 0;
};

// One request (a navigation or a resource). Header names are compared
// without regard to case.
//
// A navigation (CefFrame::LoadRequest) goes out with the request's method
// ("GET" or "POST"), its headers and its body as they are when the request
// handler's OnBeforeResourceLoad has run; the engine adds the context's
// cookies (after a Cookie header of the request) and sets Host and
// Content-Length itself. A 307 or 308 redirect keeps method and body; any
// other redirect goes on with a GET without body. Going back, forward or
// reloading fetches the address again with a GET.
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
    virtual CefRefPtr<CefPostData> GetPostData() = 0;   // null: no body
    virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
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
