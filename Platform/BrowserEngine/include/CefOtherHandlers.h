// Handler interfaces a client may hand out but this engine never calls
// (audio, commands, file dialogs, find, frames, permissions, printing,
// windowless rendering). They exist so that a client can name them.
#pragma once

#include "CefBase.h"

class CEF_EXPORT CefAudioHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefCommandHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefDialogHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefFindHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefFrameHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefPermissionHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefPrintHandler : public virtual CefBaseRefCounted {};
class CEF_EXPORT CefRenderHandler : public virtual CefBaseRefCounted {};
