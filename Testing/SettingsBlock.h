// A block of lines that a tool keeps in a settings file (the program
// folder's "JOVCSuite.settings") between two marker comment lines, leaving
// every other line of the file as it was:
//
//   # >>> <name>: <note>
//   key=value
//   # <<< <name>
//
// The settings file reads "#" lines as comments and takes the last line of
// a key, so the block, kept at the end, overrides the lines above it while
// it is there; removing it gives them back.
#pragma once

#include <string>
#include <vector>

namespace jov::testing {

// Replaces the block `name` of the file at `path` by `lines` at the end of
// the file (a file that is not there is made), or with no `lines` removes
// it, and removes the file too when nothing but blank lines is left (the
// user's last line keeps the line end the block needed after it). A begin
// marker without its end marker (a write cut short) takes the rest of the
// file. A link is followed; the file keeps its permissions; it is replaced
// by renaming, so a reader never sees half of it. Unchanged content is not
// written again. Throws std::runtime_error when the file cannot be read or
// written.
void KeepSettingsBlock(const std::string& path, const std::string& name, const std::string& note,
                       const std::vector<std::string>& lines);

}  // namespace jov::testing
