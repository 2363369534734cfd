// Mutes or unmutes the audio of the machine's active playback devices
// through the audio endpoint and session interfaces. Static members only;
// used from the UI thread. The main window calls Initlialize(1) when it is
// created; the user settings toggle the sound with EnableSound and
// GetEnableSound.
#pragma once

#include "Audiopolicy.h"
#include "Mmdeviceapi.h"
#include "UtilityExport.h"
#include "windows.h"

#include <cstdint>
#include <vector>

class UTILITY_API CCoreAudioVolume {
public:
    CCoreAudioVolume() {}
    ~CCoreAudioVolume() {}
    CCoreAudioVolume& operator=(const CCoreAudioVolume&) { return *this; }

    // Stores `enable` as the wanted state, initialises COM on this thread
    // (multithreaded), takes the active playback devices and mutes (enable
    // 0) or unmutes them. E_FAIL when the devices cannot be enumerated or
    // counted; S_OK otherwise, also when there is no playback device. A
    // second call first lets go of the devices of the first.
    static HRESULT Initlialize(int32_t enable);
    // Stores `enable` and mutes (0) or unmutes the devices taken. S_OK.
    static HRESULT EnableSound(int32_t enable);
    // The stored state (nonzero: sound on); 1 before any call.
    static int32_t GetEnableSound();
    // Lets go of the devices and uninitialises COM on this thread. S_OK.
    static HRESULT Uninitialize();

private:
    static bool SetMute(bool mute);
    // Keeps an endpoint of the asked data flow that is active.
    static bool VerifyDev(IMMDevice* device, EDataFlow flow);
    static bool GetDeviceDsc(IMMDevice* device, wchar_t* out);
    static int GetDevicePlayVol();
    static void ReleaseDevices();

    static int32_t m_bEnableSound;
    static IMMDeviceEnumerator* m_pEnumerator;
    static IMMDeviceCollection* m_pCollection;
    static UINT m_nDevCount;
    static std::vector<IMMDevice*> m_vArrayDevice;
    static bool m_bComInitialized;  // Initlialize's COM initialisation took
};
