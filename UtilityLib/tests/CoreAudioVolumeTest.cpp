// Muting the machine's playback devices: the state is read back through the
// audio session interfaces of the platform's endpoint model.
#include "CCoreAudioVolume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

// Mute state of every device (any flow, any state) by id.
std::map<std::wstring, bool> MuteStates() {
    std::map<std::wstring, bool> states;
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CreateMMDeviceEnumerator(IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator)))) return states;
    IMMDeviceCollection* devices = nullptr;
    enumerator->EnumAudioEndpoints(eAll, DEVICE_STATEMASK_ALL, &devices);
    UINT count = 0;
    devices->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* device = nullptr;
        devices->Item(i, &device);
        LPWSTR id = nullptr;
        device->GetId(&id);
        IAudioSessionManager* manager = nullptr;
        BOOL mute = FALSE;
        DWORD state = 0;
        device->GetState(&state);
        if (state != DEVICE_STATE_ACTIVE) {
            // An inactive device has no session to read: not muted.
            states[id] = false;
        } else if (SUCCEEDED(device->Activate(IID_IAudioSessionManager, CLSCTX_ALL, nullptr,
                                              reinterpret_cast<void**>(&manager)))) {
            ISimpleAudioVolume* volume = nullptr;
            manager->GetSimpleAudioVolume(nullptr, 0, &volume);
            volume->GetMute(&mute);
            volume->Release();
            manager->Release();
            states[id] = mute != FALSE;
        }
        CoTaskMemFree(id);
        device->Release();
    }
    devices->Release();
    enumerator->Release();
    return states;
}

class CoreAudioVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("JOV_AUDIO_ENDPOINTS")) saved_ = old;
    }
    void TearDown() override {
        CCoreAudioVolume::EnableSound(1);  // leave the machine audible
        CCoreAudioVolume::Uninitialize();
        if (saved_)
            ::setenv("JOV_AUDIO_ENDPOINTS", saved_->c_str(), 1);
        else
            ::unsetenv("JOV_AUDIO_ENDPOINTS");
    }
    void Machine(const char* layout) { ::setenv("JOV_AUDIO_ENDPOINTS", layout, 1); }
    std::optional<std::string> saved_;
};

const std::wstring kSpeakers = L"{jov.audio}.render.Speakers";
const std::wstring kHeadset = L"{jov.audio}.render.Headset";
const std::wstring kMic = L"{jov.audio}.capture.Mic";

TEST_F(CoreAudioVolumeTest, TogglesTheMuteStateOfActivePlaybackDevicesOnly) {
    Machine("render:Speakers;capture:Mic;render:Headset");
    ASSERT_EQ(CCoreAudioVolume::Initlialize(1), S_OK);
    EXPECT_EQ(CCoreAudioVolume::GetEnableSound(), 1);
    EXPECT_EQ(MuteStates(), (std::map<std::wstring, bool>{{kSpeakers, false}, {kHeadset, false}, {kMic, false}}));

    EXPECT_EQ(CCoreAudioVolume::EnableSound(0), S_OK);
    EXPECT_EQ(CCoreAudioVolume::GetEnableSound(), 0);
    EXPECT_EQ(MuteStates(), (std::map<std::wstring, bool>{{kSpeakers, true}, {kHeadset, true}, {kMic, false}}));

    EXPECT_EQ(CCoreAudioVolume::EnableSound(1), S_OK);
    EXPECT_EQ(CCoreAudioVolume::GetEnableSound(), 1);
    EXPECT_EQ(MuteStates(), (std::map<std::wstring, bool>{{kSpeakers, false}, {kHeadset, false}, {kMic, false}}));

    // After Uninitialize the state is still kept, but no device is touched.
    EXPECT_EQ(CCoreAudioVolume::Uninitialize(), S_OK);
    EXPECT_EQ(CCoreAudioVolume::EnableSound(0), S_OK);
    EXPECT_EQ(CCoreAudioVolume::GetEnableSound(), 0);
    EXPECT_FALSE(MuteStates()[kSpeakers]);
}

TEST_F(CoreAudioVolumeTest, InitialisingWithSoundOffMutesAtOnceAndAgainReleasesTheFirstDevices) {
    Machine("render:Speakers;render:Headset:disabled");
    ASSERT_EQ(CCoreAudioVolume::Initlialize(0), S_OK);
    EXPECT_EQ(CCoreAudioVolume::GetEnableSound(), 0);
    EXPECT_TRUE(MuteStates()[kSpeakers]);
    // The disabled device is no playback device now: it keeps its state.
    EXPECT_FALSE(MuteStates()[kHeadset]);

    // The headset comes back; a new initialisation takes it too.
    Machine("render:Speakers;render:Headset");
    ASSERT_EQ(CCoreAudioVolume::Initlialize(0), S_OK);
    EXPECT_EQ(MuteStates(), (std::map<std::wstring, bool>{{kSpeakers, true}, {kHeadset, true}}));
    EXPECT_EQ(CCoreAudioVolume::EnableSound(1), S_OK);
    EXPECT_EQ(MuteStates(), (std::map<std::wstring, bool>{{kSpeakers, false}, {kHeadset, false}}));
}

TEST_F(CoreAudioVolumeTest, AMachineWithoutPlaybackDevicesSucceedsAndMutesNothing) {
    for (const char* layout : {"", "capture:Mic", "render:Speakers:unplugged;capture:Mic"}) {
        SCOPED_TRACE(layout);
        Machine(layout);
        EXPECT_EQ(CCoreAudioVolume::Initlialize(1), S_OK);
        EXPECT_EQ(CCoreAudioVolume::EnableSound(0), S_OK);
        EXPECT_EQ(CCoreAudioVolume::GetEnableSound(), 0);
        for (auto& [id, muted] : MuteStates()) EXPECT_FALSE(muted);
        CCoreAudioVolume::Uninitialize();
    }
}

// The main window's thread already runs COM in the apartment model when it
// initialises the sound: the audio must still be reached, and Uninitialize
// must not end the thread's own COM.
TEST_F(CoreAudioVolumeTest, LeavesTheCallingThreadsOwnComInitialisationInPlace) {
    Machine("render:Speakers");
    HRESULT initialised = E_FAIL, created = E_FAIL, afterwards = E_FAIL;
    std::thread ui([&] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        initialised = CCoreAudioVolume::Initlialize(0);
        created = MuteStates()[kSpeakers] ? S_OK : E_FAIL;
        CCoreAudioVolume::EnableSound(1);
        CCoreAudioVolume::Uninitialize();
        IUnknown* enumerator = nullptr;
        afterwards = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                      reinterpret_cast<void**>(&enumerator));
        if (enumerator) enumerator->Release();
        CoUninitialize();
    });
    ui.join();
    EXPECT_EQ(initialised, S_OK);
    EXPECT_EQ(created, S_OK) << "the speakers were not muted";
    EXPECT_EQ(afterwards, S_OK) << "Uninitialize ended the thread's own COM";
}

}  // namespace
