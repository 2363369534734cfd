// The desktop's own chooser of a file to open or of a folder, for the
// system dialogs of the window framework (GetOpenFileNameW,
// SHBrowseForFolderW). No Windows namesake: there the dialogs are the
// system's; here the caller keeps its own modal window for automation and
// lets a person answer in the chooser the desktop offers.
//
// The chooser is modal over the owner's desktop window but does not block
// the caller: it opens and returns, and its answer arrives on the UI thread
// while that thread waits for messages (a modal loop's GetMessageW runs the
// desktop's events).
#pragma once

#include "WinDef.h"

#include <functional>
#include <string>
#include <vector>

enum class JovChooserKind { OpenFile, Folder };

struct JovChooserFilter {
    std::wstring name;      // "Pictures"
    std::wstring patterns;  // "*.jpg;*.png", matched without regard to ASCII case
};

struct JovChooserRequest {
    JovChooserKind kind = JovChooserKind::OpenFile;
    HWND owner = nullptr;  // the chooser stays over this window's desktop window
    std::wstring title;
    std::vector<JovChooserFilter> filters;  // files only
    size_t filter = 0;                      // the one chosen at first
    std::wstring folder;                    // shown first (else the nearest above it); empty: the current one
    std::wstring selected;                  // a file to select at first (full path), if it exists
};

// Called on the UI thread with the person's answer: `accepted` and the full
// path, or not accepted (cancelled, closed). True takes the answer and the
// chooser goes away; false refuses it and the chooser stays (the desktop's
// bell tells the person).
using JovChooserAnswer = std::function<bool(bool accepted, const std::wstring& path)>;

typedef struct JovDesktopChooser* HJOVCHOOSER;

// Shows the chooser and returns at once. Null when there is none to show:
// no desktop (headless), or the calling thread is not the desktop's UI
// thread.
WINBASEAPI HJOVCHOOSER JovOpenDesktopChooser(const JovChooserRequest& request, JovChooserAnswer answer);
// Takes the chooser away if it is still shown (its answer is not called
// any more) and frees it. Once for each chooser opened, on the UI thread;
// it may come from inside the answer.
WINBASEAPI void JovCloseDesktopChooser(HJOVCHOOSER chooser);
