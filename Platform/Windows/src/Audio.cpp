// The audio endpoint model: devices from JOV_AUDIO_ENDPOINTS, their default
// sessions' volume and mute state kept for the life of the process.
#include "Audiopolicy.h"
#include "Mmdeviceapi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Identifiers of this build (not those of any other platform).
const CLSID CLSID_MMDeviceEnumerator = {0x4a4f5601, 0x0001, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};
const IID IID_IMMDeviceEnumerator = {0x4a4f5601, 0x0002, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};
const IID IID_IMMDeviceCollection = {0x4a4f5601, 0x0003, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};
const IID IID_IMMDevice = {0x4a4f5601, 0x0004, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};
const IID IID_IMMEndpoint = {0x4a4f5601, 0x0005, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};
const IID IID_IAudioSessionManager = {0x4a4f5601, 0x0006, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};
const IID IID_ISimpleAudioVolume = {0x4a4f5601, 0x0007, 0x4d4d, {0x9a, 0x01, 0x6a, 0x6f, 0x76, 0x61, 0x75, 0x64}};

namespace {

// One endpoint, shared by pointer between the table in Machine and the COM objects made for it, so
// a change through one object shows in the others. `id` is set once, before the entry is used, and
// can be read without the lock; the other fields change later and need it.
struct DeviceState {
    std::wstring id;
    EDataFlow flow = eRender;
    DWORD state = DEVICE_STATE_ACTIVE;
    // The default session; guarded by TheMachine().mutex.
    float volume = 1.0f;
    bool mute = false;
};

// Entries are added by CurrentDevices and not erased, so volume and mute outlive the COM objects
// and are found again when a device leaves the environment's list and comes back under the same
// id.
struct Machine {
    std::mutex mutex;
    std::map<std::wstring, std::shared_ptr<DeviceState>> devices;  // by id, kept for the process
};

// The object is deliberately not deleted: COM objects released while the process's statics are
// being destroyed can still lock the mutex.
Machine& TheMachine() {
    static auto* machine = new Machine;
    return *machine;
}

// The unsigned loop variable keeps bytes from 0x80 up from being sign-extended into huge or
// negative wide characters.
std::wstring Widen(const std::string& text) {
    std::wstring out;
    for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));  // names are ASCII here
    return out;
}

// The devices the environment describes now, in its order.
std::vector<std::shared_ptr<DeviceState>> CurrentDevices() {
    const char* env = std::getenv("JOV_AUDIO_ENDPOINTS");
    // The default pair applies only when the variable is unset. Set but empty, it gives one empty
    // entry without a colon, and so no devices.
    std::string layout = env ? env : "render:Speakers;capture:Microphone";
    std::vector<std::shared_ptr<DeviceState>> list;
    Machine& m = TheMachine();
    std::lock_guard lock(m.mutex);
    size_t start = 0;
    // The last entry ends at size(), which puts `start` at size() + 1 and stops the loop. For
    // "render:A;capture:B" (18 characters) the entries end at 8 and 18, and `start` goes 0, 9, 19.
    while (start <= layout.size()) {
        size_t end = layout.find(';', start);
        if (end == std::string::npos) end = layout.size();
        std::string entry = layout.substr(start, end - start);
        // Moved on before the checks below, since their `continue` would otherwise read the same
        // entry forever.
        start = end + 1;
        size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;  // not an entry
        std::string kind = entry.substr(0, colon), name = entry.substr(colon + 1);
        DWORD state = DEVICE_STATE_ACTIVE;
        // An optional third part gives the state: "render:HDMI:unplugged" splits into kind
        // "render", name "HDMI" and state "unplugged". Any other word there leaves the device
        // active.
        if (size_t second = name.find(':'); second != std::string::npos) {
            std::string how = name.substr(second + 1);
            name.erase(second);
            if (how == "disabled") state = DEVICE_STATE_DISABLED;
            else if (how == "unplugged") state = DEVICE_STATE_UNPLUGGED;
        }
        if (name.empty() || (kind != "render" && kind != "capture")) continue;
        // The state is not part of the id, so a device that turns from active to unplugged keeps
        // its volume and mute. The kind is, so "render:X" and "capture:X" are two devices.
        std::wstring id = L"{jov.audio}." + Widen(kind) + L"." + Widen(name);
        // operator[] inserts a null pointer for an id not seen before, which the next lines fill
        // in while the lock is still held.
        auto& device = m.devices[id];
        if (!device) {
            device = std::make_shared<DeviceState>();
            device->id = id;
        }
        // Known devices are updated in place, so Device objects and enumerators made earlier see
        // the new state as well. An entry listed twice puts the same DeviceState in the list
        // twice, with the later state.
        device->flow = kind == "render" ? eRender : eCapture;
        device->state = state;
        list.push_back(device);
    }
    return list;
}

// Reference counting shared by the objects below.
template <class Self>
class RefCounted {
public:
    ULONG AddRefImpl() { return ++refs_; }
    // The decision rests on the value the atomic decrement returned, so just one thread sees 0 and
    // deletes. `left` is returned because refs_ is gone by then. The cast to Self makes the delete
    // run the full class's destructor without a virtual one here.
    ULONG ReleaseImpl() {
        ULONG left = --refs_;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    // Starts at one: the creator owns the first reference, so methods that hand out a `new` object
    // don't call AddRef on it.
    std::atomic<ULONG> refs_{1};
};

// Expanded in the final class, where the overrides satisfy the interface's virtual functions. In
// Device one pair serves both interfaces, which therefore share a single count.
#define JOV_REFCOUNT                                        \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); } \
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }

// Holds no volume of its own: it reads and writes the shared DeviceState, so two of these on one
// device agree, and the settings stay after both are released.
class SimpleVolume final : public ISimpleAudioVolume, public RefCounted<SimpleVolume> {
public:
    explicit SimpleVolume(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}
    JOV_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ISimpleAudioVolume)) return E_NOINTERFACE;
        *object = static_cast<ISimpleAudioVolume*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT SetMasterVolume(float level, LPCGUID) override {
        // Written as a negated range check so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        std::lock_guard lock(TheMachine().mutex);
        device_->volume = level;
        return S_OK;
    }
    HRESULT GetMasterVolume(float* level) override {
        if (level == nullptr) return E_POINTER;
        std::lock_guard lock(TheMachine().mutex);
        *level = device_->volume;
        return S_OK;
    }
    HRESULT SetMute(BOOL mute, LPCGUID) override {
        std::lock_guard lock(TheMachine().mutex);
        // Any non-zero BOOL counts as muted; after SetMute(5), GetMute reports TRUE, not 5.
        device_->mute = mute != FALSE;
        return S_OK;
    }
    HRESULT GetMute(BOOL* mute) override {
        if (mute == nullptr) return E_POINTER;
        std::lock_guard lock(TheMachine().mutex);
        *mute = device_->mute ? TRUE : FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<DeviceState> device_;
};

class SessionManager final : public IAudioSessionManager, public RefCounted<SessionManager> {
public:
    explicit SessionManager(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}
    JOV_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IAudioSessionManager))
            return E_NOINTERFACE;
        *object = static_cast<IAudioSessionManager*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetSimpleAudioVolume(LPCGUID sessionGuid, DWORD streamFlags, ISimpleAudioVolume** volume) override {
        if (volume == nullptr) return E_POINTER;
        *volume = nullptr;
        static const GUID kNull{};
        // A null pointer and a zero GUID both mean the default session, the only one a DeviceState
        // keeps. Other sessions and non-zero stream flags are refused, with *volume already null.
        if ((sessionGuid && !IsEqualGUID(*sessionGuid, kNull)) || streamFlags != 0) return E_INVALIDARG;
        *volume = new SimpleVolume(device_);
        return S_OK;
    }

private:
    std::shared_ptr<DeviceState> device_;
};

class Device final : public IMMDevice, public IMMEndpoint, public RefCounted<Device> {
public:
    explicit Device(std::shared_ptr<DeviceState> device) : device_(std::move(device)) {}
    JOV_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // IUnknown could be reached through either base; answering with the IMMDevice one each
        // time keeps the pointer the same, which COM callers compare to tell whether two
        // interfaces belong to one object.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMMDevice))
            *object = static_cast<IMMDevice*>(this);
        else if (IsEqualGUID(riid, IID_IMMEndpoint))
            *object = static_cast<IMMEndpoint*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    HRESULT Activate(REFIID iid, DWORD, void* activationParams, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (activationParams != nullptr) return E_INVALIDARG;
        if (!IsEqualGUID(iid, IID_IAudioSessionManager)) return E_NOINTERFACE;
        {
            // The state is checked only here, at activation. A session manager obtained earlier
            // goes on working after the device becomes disabled or unplugged.
            std::lock_guard lock(TheMachine().mutex);
            if (device_->state != DEVICE_STATE_ACTIVE) return E_FAIL;  // nothing to play on
        }
        *object = static_cast<IAudioSessionManager*>(new SessionManager(device_));
        return S_OK;
    }
    // The caller owns the copy and frees it with CoTaskMemFree. The size includes the terminator:
    // "{jov.audio}.render.A" has 20 characters, so 21 are allocated and copied. No lock is needed
    // because the id doesn't change.
    HRESULT GetId(LPWSTR* id) override {
        if (id == nullptr) return E_POINTER;
        size_t bytes = (device_->id.size() + 1) * sizeof(wchar_t);
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (*id == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*id, device_->id.c_str(), bytes);
        return S_OK;
    }
    HRESULT GetState(DWORD* state) override {
        if (state == nullptr) return E_POINTER;
        std::lock_guard lock(TheMachine().mutex);
        *state = device_->state;
        return S_OK;
    }
    HRESULT GetDataFlow(EDataFlow* flow) override {
        if (flow == nullptr) return E_POINTER;
        std::lock_guard lock(TheMachine().mutex);
        *flow = device_->flow;
        return S_OK;
    }

private:
    std::shared_ptr<DeviceState> device_;
};

// A fixed selection: its members and their order stay as EnumAudioEndpoints chose them, even if a
// device's state changes so that it would no longer match the mask.
class Collection final : public IMMDeviceCollection, public RefCounted<Collection> {
public:
    explicit Collection(std::vector<std::shared_ptr<DeviceState>> devices) : devices_(std::move(devices)) {}
    JOV_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMMDeviceCollection)) return E_NOINTERFACE;
        *object = static_cast<IMMDeviceCollection*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = static_cast<UINT>(devices_.size());
        return S_OK;
    }
    // Each call makes a new Device with its own count, so asking twice for one index gives two
    // objects over the same DeviceState.
    HRESULT Item(UINT index, IMMDevice** device) override {
        if (device == nullptr) return E_POINTER;
        *device = nullptr;
        if (index >= devices_.size()) return E_INVALIDARG;
        *device = new Device(devices_[index]);
        return S_OK;
    }

private:
    std::vector<std::shared_ptr<DeviceState>> devices_;
};

class Enumerator final : public IMMDeviceEnumerator, public RefCounted<Enumerator> {
public:
    // The environment is read once, here. A device added to the variable later appears only in
    // enumerators created after that.
    Enumerator() : devices_(CurrentDevices()) {}
    JOV_REFCOUNT
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMMDeviceEnumerator)) return E_NOINTERFACE;
        *object = static_cast<IMMDeviceEnumerator*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) override {
        if (devices == nullptr) return E_POINTER;
        *devices = nullptr;
        // A mask of 0 passes this check and gives an empty collection, since no state matches it.
        if (flow < eRender || flow > eAll || (stateMask & ~DEVICE_STATEMASK_ALL) != 0) return E_INVALIDARG;
        std::vector<std::shared_ptr<DeviceState>> chosen;
        {
            // devices_ itself is not changed after construction; the lock is for `flow` and
            // `state`, which CurrentDevices may rewrite from another thread.
            std::lock_guard lock(TheMachine().mutex);
            for (auto& device : devices_)
                if ((flow == eAll || device->flow == flow) && (device->state & stateMask)) chosen.push_back(device);
        }
        *devices = new Collection(std::move(chosen));
        return S_OK;
    }
    // The role is only checked for range; every role gets the first active device of the flow, in
    // the environment's order. With "render:A:disabled;render:B" the default for eRender is B.
    // eAll is refused, as a default needs one direction.
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
        if (device == nullptr) return E_POINTER;
        *device = nullptr;
        if (flow != eRender && flow != eCapture) return E_INVALIDARG;
        if (role < eConsole || role > eCommunications) return E_INVALIDARG;
        std::lock_guard lock(TheMachine().mutex);
        for (auto& d : devices_) {
            if (d->flow == flow && d->state == DEVICE_STATE_ACTIVE) {
                *device = new Device(d);
                return S_OK;
            }
        }
        return E_NOTFOUND;
    }
    // Looks at ids alone, so it also finds disabled and unplugged devices and needs no lock. The
    // match is exact, including case.
    HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override {
        if (device == nullptr || id == nullptr) return E_POINTER;
        *device = nullptr;
        for (auto& d : devices_) {
            if (d->id == id) {
                *device = new Device(d);
                return S_OK;
            }
        }
        return E_NOTFOUND;
    }

private:
    std::vector<std::shared_ptr<DeviceState>> devices_;
};

}  // namespace

HRESULT CreateMMDeviceEnumerator(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    auto* enumerator = new Enumerator;
    HRESULT hr = enumerator->QueryInterface(riid, object);
    // Drops the reference from construction. On success QueryInterface raised the count to 2 and
    // the caller keeps the remaining one; for an unknown interface the count falls to 0 and the
    // enumerator is deleted here.
    enumerator->Release();
    return hr;
}
