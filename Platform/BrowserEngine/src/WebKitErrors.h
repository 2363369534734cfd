// The engine's error codes for what WebKit reports of a failed load.
#pragma once

#include <gio/gio.h>

namespace cefimpl {

// By the error's domain and code; by its text only where they say no more.
int ErrorCodeOf(const GError* error);
// By the worst of the certificate's faults.
int CertificateErrorOf(GTlsCertificateFlags flags);

}  // namespace cefimpl
