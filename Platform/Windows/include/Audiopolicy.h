// Audio sessions of an endpoint device (Mmdeviceapi.h): its session manager
// and the simple volume control of its default session, with the mute state.
// A new device's session is unmuted at full volume.
#pragma once

#include "Mmdeviceapi.h"

typedef const GUID* LPCGUID;

struct ISimpleAudioVolume : public IUnknown {
    // 0.0 to 1.0; E_INVALIDARG outside. `eventContext` is not used.
    STDMETHOD(SetMasterVolume)(float level, LPCGUID eventContext) = 0;
    STDMETHOD(GetMasterVolume)(float* level) = 0;
    STDMETHOD(SetMute)(BOOL mute, LPCGUID eventContext) = 0;
    STDMETHOD(GetMute)(BOOL* mute) = 0;

protected:
    ~ISimpleAudioVolume() = default;
};

struct IAudioSessionManager : public IUnknown {
    // Only the default session: `sessionGuid` null (or GUID_NULL) and
    // `streamFlags` 0; E_INVALIDARG otherwise.
    STDMETHOD(GetSimpleAudioVolume)(LPCGUID sessionGuid, DWORD streamFlags, ISimpleAudioVolume** volume) = 0;

protected:
    ~IAudioSessionManager() = default;
};

WINBASEAPI extern const IID IID_IAudioSessionManager;
WINBASEAPI extern const IID IID_ISimpleAudioVolume;
