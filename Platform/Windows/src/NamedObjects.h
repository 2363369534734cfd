// Names of kernel objects shared by the processes of one user.
//
// Each name is a file in the per-user runtime folder. A process that has the
// named object open holds a shared flock on that file (one open file
// description per object), so "the name exists" means "some live process
// holds the lock", and the kernel drops a killed process's locks. Creating,
// opening and closing names is serialised between processes (and threads) by
// an exclusive flock on a guard file of the folder; under it a creator that
// can lock the name file exclusively knows nobody else holds the name and
// initialises the file afresh.
#pragma once

#include "Handles.h"

#include <functional>
#include <memory>
#include <string>

namespace jov::kernel {

// The per-user runtime folder: $JOV_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/jovgames, else "run" in the user's state folder. Created
// with mode 0700; refused (empty result, error set, said once on standard
// error and to the notice handler) if it is not a folder of ours.
std::string KernelRuntimeDir();

enum class NameSpace { Event, Mutex };

class NamedHold;

// Builds the object of a name around the hold. `isNew` tells that no other
// process holds the name: the file must be initialised. Runs with the guard
// held; returns null (error set) on failure.
using NamedFactory =
    std::function<std::shared_ptr<KernelObject>(std::unique_ptr<NamedHold> hold, bool isNew)>;

enum class NamedMode { CreateOrOpen, OpenExisting };

// This process's hold on one name: the name file, locked shared.
class NamedHold {
public:
    NamedHold(NameSpace space, std::string key, std::string path, int fd);
    ~NamedHold();
    NamedHold(const NamedHold&) = delete;
    NamedHold& operator=(const NamedHold&) = delete;

    int Fd() const { return fd_; }
    // A further file that belongs to the name, e.g. the ownership lock of a
    // mutex; ".owner" is removed together with the name file.
    std::string SiblingPath(const char* suffix) const { return path_ + suffix; }

private:
    friend std::shared_ptr<KernelObject> OpenNamedObject(NameSpace, LPCWSTR, NamedMode,
                                                         const NamedFactory&, bool&);
    NameSpace space_;
    std::string key_;
    std::string path_;
    int fd_;
    bool underCallersGuard_ = false;
};

// Finds the object of `name` in this process, or joins or creates it between
// processes. `existed` tells whether the name was there before. Null with
// the last error set on failure (ERROR_FILE_NOT_FOUND when OpenExisting
// finds no such name). The returned object must not be dropped while a
// caller holds a lock: its destruction takes the guard.
std::shared_ptr<KernelObject> OpenNamedObject(NameSpace space, LPCWSTR name, NamedMode mode,
                                              const NamedFactory& factory, bool& existed);

// The file name part for an object name: "Local\" and "Global\" prefixes
// name the same namespace as the bare name; characters other than ASCII
// letters, digits, '-' and '_' are escaped; long names are hashed. Empty if
// the name is unusable (error set).
std::string EncodeObjectName(LPCWSTR name);

}  // namespace jov::kernel
