// Audio endpoint devices (the role of the Core Audio device interfaces).
//
// A headless model of the machine's audio endpoints. The devices are read
// from the environment variable JOV_AUDIO_ENDPOINTS each time an enumerator
// is created: entries separated by ';', each "<render|capture>:<name>" with
// an optional ":disabled" or ":unplugged" (an inactive device). Unset, the
// machine has "render:Speakers;capture:Microphone"; empty, it has none.
// A device's id is "{jov.audio}.<render|capture>.<name>"; its state (the mute
// state and volume of its default audio session, see Audiopolicy.h) belongs
// to the process and survives enumerators, so a test reads what the code
// under test set through the same interfaces.
#pragma once

#include "ObjBase.h"

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

#define DEVICE_STATE_ACTIVE 0x00000001u
#define DEVICE_STATE_DISABLED 0x00000002u
#define DEVICE_STATE_NOTPRESENT 0x00000004u
#define DEVICE_STATE_UNPLUGGED 0x00000008u
#define DEVICE_STATEMASK_ALL 0x0000000Fu

#ifndef E_NOTFOUND
#define E_NOTFOUND ((HRESULT)0x80070490L)
#endif

struct IMMDevice : public IUnknown {
    // Only IID_IAudioSessionManager (Audiopolicy.h) can be activated;
    // `activationParams` must be null.
    STDMETHOD(Activate)(REFIID iid, DWORD clsCtx, void* activationParams, void** object) = 0;
    // The id in memory from CoTaskMemAlloc.
    STDMETHOD(GetId)(LPWSTR* id) = 0;
    STDMETHOD(GetState)(DWORD* state) = 0;

protected:
    ~IMMDevice() = default;
};

struct IMMEndpoint : public IUnknown {
    STDMETHOD(GetDataFlow)(EDataFlow* flow) = 0;

protected:
    ~IMMEndpoint() = default;
};

struct IMMDeviceCollection : public IUnknown {
    STDMETHOD(GetCount)(UINT* count) = 0;
    STDMETHOD(Item)(UINT index, IMMDevice** device) = 0;

protected:
    ~IMMDeviceCollection() = default;
};

struct IMMDeviceEnumerator : public IUnknown {
    // The devices of `flow` whose state is in `stateMask`, in the order of
    // JOV_AUDIO_ENDPOINTS.
    STDMETHOD(EnumAudioEndpoints)(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) = 0;
    // The first active device of `flow`; E_NOTFOUND when there is none.
    STDMETHOD(GetDefaultAudioEndpoint)(EDataFlow flow, ERole role, IMMDevice** device) = 0;
    STDMETHOD(GetDevice)(LPCWSTR id, IMMDevice** device) = 0;

protected:
    ~IMMDeviceEnumerator() = default;
};

WINBASEAPI extern const CLSID CLSID_MMDeviceEnumerator;
WINBASEAPI extern const IID IID_IMMDeviceEnumerator;
WINBASEAPI extern const IID IID_IMMDeviceCollection;
WINBASEAPI extern const IID IID_IMMDevice;
WINBASEAPI extern const IID IID_IMMEndpoint;

// Creates the device enumerator; CoCreateInstance of CLSID_MMDeviceEnumerator
// (on a thread that initialised COM) comes here. `riid` is
// IID_IMMDeviceEnumerator or IID_IUnknown.
WINBASEAPI HRESULT CreateMMDeviceEnumerator(REFIID riid, void** object);
