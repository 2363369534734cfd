// The one rule for the mode of a file unpacked from a package, shared by
// every package the suite unpacks (client games, the client's update). Not a
// part of bit7z: its Windows namesake has no modes to decide.
//
// - An entry that carries Unix modes is 0755 when its owner may execute it,
//   else 0644 (no setuid bits, nothing writable by others).
// - An entry without them (a zip made on Windows) keeps the mode of the file
//   it replaces; a new file is 0755 when it is a program this system runs
//   (an ELF file or a "#!" script), else 0644.
// - A program that has to run (a game's program, a program of the suite) is
//   made executable whatever the package says: for its owner, and for group
//   and others where they may read it.
// A new file's mode is also cut by the umask, as any file the program makes.
#pragma once

#include "bit7z/Bit7zExport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bit7z {

class BIT7Z_API PackageFileMode {
public:
    // BitArchiveItemInfo::attributes: with this flag, the Unix mode is in the
    // high 16 bits.
    static constexpr uint32_t kUnixExtension = 0x8000;

    // The mode (permission bits) of a file written from an entry with
    // `attributes`, in place of a file of mode `replaced` (none: a new one),
    // `program` telling whether its content is a program.
    static unsigned ModeFor(uint32_t attributes, std::optional<unsigned> replaced, bool program);
    // `mode` with the execute bits a program needs.
    static unsigned Runnable(unsigned mode);
    // Whether `mode` lets its owner execute the file.
    static bool IsRunnable(unsigned mode);
    // The mode of the plain file at `path` (UTF-8); none for anything else.
    static std::optional<unsigned> FileMode(const std::string& path);
    // Whether a file beginning with `head` (its first bytes, four are enough)
    // is a program this system runs.
    static bool IsProgram(std::string_view head);
    // Whether the file at `path` (UTF-8) is such a program; false when it
    // cannot be read.
    static bool IsProgramFile(const std::string& path);

    // Gives the file at `path`, written from an entry with `attributes` in
    // place of a file of mode `replaced`, its mode by the rule; with
    // `mustRun` it is made runnable too. false with the reason in `why`.
    static bool Apply(const std::string& path, uint32_t attributes, std::optional<unsigned> replaced, bool mustRun,
                      std::string& why);
    // Makes the file at `path` runnable, keeping its other bits.
    static bool MakeRunnable(const std::string& path, std::string& why);
};

}  // namespace bit7z
