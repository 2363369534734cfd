// What the desktop reads, for the parts of the subset whose Windows
// namesakes the desktop would see: shell links are desktop entries; a URL
// scheme in the registry is a desktop entry in the user's applications
// folder, named the default handler of "x-scheme-handler/<scheme>" in the
// user's mimeapps.list; a value of the user's Run key is an entry of the XDG
// autostart folder. The shell and the registry reach the desktop's files
// only through here (freedesktop.org: Desktop Entry, MIME applications
// associations, Desktop Application Autostart).
//
// The folders are read from XDG_DATA_HOME and XDG_CONFIG_HOME (else
// ~/.local/share and ~/.config) at every call, so tests keep them in a
// sandbox.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace jov::platform::desktop {

// The folder an XDG variable names (an absolute path only), else
// `belowHome` in the home folder; empty without a home.
std::string XdgFolder(const char* variable, const char* belowHome);

// A program and its arguments, to be started by the desktop.
struct Launch {
    std::string program;
    std::vector<std::string> args;
};

// A Windows command line as the desktop would start it: the program token
// and the arguments split by the Windows rules, backslashes of the program
// turned into slashes, and "X.exe" taken as "X" where only that exists.
// Nothing for an unbalanced quote or an empty line.
std::optional<Launch> LaunchOf(const std::wstring& commandLine);
// The same for a program and its Windows-style argument text.
std::optional<Launch> LaunchOf(const std::wstring& program, const std::wstring& arguments);

// One desktop entry of type Application.
struct Entry {
    std::string name;
    Launch launch;
    std::string workingDir;
    std::string icon;
    std::string comment;
    // An argument "%1" (the Windows command's placeholder for the address)
    // becomes this field code, e.g. "%u".
    std::string addressField;
    std::vector<std::pair<std::string, std::string>> extra;  // further keys, in order
};
std::string EntryText(const Entry& entry);

// A link this subset wrote (a desktop entry carrying "X-JOV-ShowCmd") read
// back, its Exec split by the desktop entry rules; its hot key and show
// command are in `extra`. Nothing for any other file: a desktop entry that
// someone else wrote is never taken for one of ours.
std::optional<Entry> ReadLinkEntry(const std::string& path);

// The file a shell link saved as `file` is written to: a ".lnk" name (any
// letter case) becomes the same name with ".desktop", which desktops list as
// a launcher; any other name stays.
std::string LinkFile(const std::string& file);

// The handler of "<scheme>:" addresses: its entry in the applications
// folder and the user's default for "x-scheme-handler/<scheme>". `command`
// is the Windows command line with "%1" for the address. false (with a
// notice) when a file cannot be written.
bool PublishSchemeHandler(const std::wstring& scheme, const std::wstring& name, const std::wstring& command);
// Removes that entry and the default, where they are ours.
void WithdrawSchemeHandler(const std::wstring& scheme);

// The entry that starts `command` when the user logs in.
bool PublishAutostart(const std::wstring& valueName, const std::wstring& command);
void WithdrawAutostart(const std::wstring& valueName);

// Where those entries live (for tests and notices).
std::string SchemeHandlerFile(const std::wstring& scheme);
std::string AutostartFile(const std::wstring& valueName);

}  // namespace jov::platform::desktop
