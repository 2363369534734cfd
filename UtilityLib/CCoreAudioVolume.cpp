/*
 * Mutes and unmutes this process's default audio session on the active playback devices. The state
 * is static and so shared by the whole process: Initlialize collects the devices, EnableSound
 * applies the mute to that same list, and Uninitialize lets it go. A device that becomes active
 * later is not covered until Initlialize runs again. Nothing here locks, so calls must not
 * overlap.
 */
#include "CCoreAudioVolume.h"

// Nonzero means sound is on; SetMute takes the opposite sense.
int32_t CCoreAudioVolume::m_bEnableSound = 1;
IMMDeviceEnumerator* CCoreAudioVolume::m_pEnumerator = nullptr;
IMMDeviceCollection* CCoreAudioVolume::m_pCollection = nullptr;
UINT CCoreAudioVolume::m_nDevCount = 0;
// Each pointer owns one reference, which ReleaseDevices gives back.
std::vector<IMMDevice*> CCoreAudioVolume::m_vArrayDevice;
bool CCoreAudioVolume::m_bComInitialized = false;

// Clearing the list and the pointers makes a repeated call do nothing.
void CCoreAudioVolume::ReleaseDevices() {
    for (IMMDevice* device : m_vArrayDevice) device->Release();
    m_vArrayDevice.clear();
    if (m_pCollection) m_pCollection->Release();
    m_pCollection = nullptr;
    if (m_pEnumerator) m_pEnumerator->Release();
    m_pEnumerator = nullptr;
    m_nDevCount = 0;
}

HRESULT CCoreAudioVolume::Initlialize(int32_t enable) {
    // Stored before anything can fail, so GetEnableSound reports the request even when E_FAIL is
    // returned.
    m_bEnableSound = enable;
    ReleaseDevices();  // a second initialisation must not leak the first one's devices
    // Only an initialisation that took is undone by Uninitialize: a UI thread
    // already in the apartment model refuses the multithreaded one
    // (RPC_E_CHANGED_MODE), and undoing it would end that thread's own COM.
    if (!m_bComInitialized) m_bComInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                reinterpret_cast<void**>(&m_pEnumerator))) ||
        m_pEnumerator == nullptr)
        return E_FAIL;
    if (FAILED(m_pEnumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &m_pCollection)) ||
        m_pCollection == nullptr)
        return E_FAIL;
    if (FAILED(m_pCollection->GetCount(&m_nDevCount))) return E_FAIL;
    for (UINT i = 0; i < m_nDevCount; ++i) {
        IMMDevice* device = nullptr;
        // A device that cannot be fetched is skipped, so the list may be shorter than m_nDevCount.
        if (FAILED(m_pCollection->Item(i, &device)) || device == nullptr) continue;
        // The reference obtained from Item passes to the list when the device is accepted, and is
        // released at once when it is not.
        if (VerifyDev(device, eRender))
            m_vArrayDevice.push_back(device);
        else
            device->Release();
    }
    SetMute(enable == 0);
    return S_OK;
}

// With no devices collected this only stores the flag, and a later Initlialize replaces it with
// its own argument.
HRESULT CCoreAudioVolume::EnableSound(int32_t enable) {
    m_bEnableSound = enable;
    SetMute(enable == 0);
    return S_OK;
}

int32_t CCoreAudioVolume::GetEnableSound() { return m_bEnableSound; }

HRESULT CCoreAudioVolume::Uninitialize() {
    // The interfaces must be released before CoUninitialize, which can unload the code behind
    // them.
    ReleaseDevices();
    if (m_bComInitialized) CoUninitialize();
    m_bComInitialized = false;
    return S_OK;
}

// A device that fails is passed over so the others still get the setting; the result is true
// either way.
bool CCoreAudioVolume::SetMute(bool mute) {
    for (IMMDevice* device : m_vArrayDevice) {
        IAudioSessionManager* manager = nullptr;
        if (FAILED(device->Activate(IID_IAudioSessionManager, CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&manager))) ||
            manager == nullptr)
            continue;
        ISimpleAudioVolume* volume = nullptr;
        // The null session id with FALSE selects this process's default session, so other programs
        // keep their sound.
        if (SUCCEEDED(manager->GetSimpleAudioVolume(nullptr, FALSE, &volume)) && volume) {
            volume->SetMute(mute ? TRUE : FALSE, nullptr);
            volume->Release();
        }
        manager->Release();
    }
    return true;
}

// Accepts a device only if it is active and its data flow is exactly `flow`.
bool CCoreAudioVolume::VerifyDev(IMMDevice* device, EDataFlow flow) {
    if (device == nullptr) return false;
    DWORD state = 0;
    if (FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) return false;
    IMMEndpoint* endpoint = nullptr;
    if (FAILED(device->QueryInterface(IID_IMMEndpoint, reinterpret_cast<void**>(&endpoint))) || !endpoint)
        return false;
    // Starts as eAll, which does not match the eRender that Initlialize asks for.
    EDataFlow actual = eAll;
    HRESULT hr = endpoint->GetDataFlow(&actual);
    endpoint->Release();
    return SUCCEEDED(hr) && actual == flow;
}

bool CCoreAudioVolume::GetDeviceDsc(IMMDevice*, wchar_t*) { return false; }

int CCoreAudioVolume::GetDevicePlayVol() {
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                   reinterpret_cast<void**>(&enumerator))) &&
        enumerator) {
        IMMDeviceCollection* devices = nullptr;
        if (SUCCEEDED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &devices)) && devices)
            devices->Release();
        enumerator->Release();
    }
    // Each successful CoInitializeEx needs its own CoUninitialize, including S_FALSE for a thread
    // already initialised; a refused one must not be undone.
    if (SUCCEEDED(init)) CoUninitialize();
    return -1;
}
