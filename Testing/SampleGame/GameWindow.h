// The sample game's window (--window): what a person, or a player scripted
// through the X server, sees and clicks. GTK runs on the main thread; the
// game's bridge loop runs on a worker thread and reaches the window only
// through the calls below, which hand their work to the main loop.
//
// Places are fixed, relative to the window's inner top-left corner (the
// window is 320x200 and cannot be resized):
//   lamps (40x40)  "init" at (20,20), "user_info" at (80,20), "pay" at (140,20);
//                  grey RGB(90,90,90) until done, then green RGB(46,160,70)
//   buttons        "User info" at (20,100), 130x40, RGB(70,110,200);
//                  "Pay" at (170,100), 130x40, RGB(200,150,40)
//   text line      the last frame received, around y=160
//   background     RGB(24,24,24)
#pragma once

#include <functional>
#include <string>

namespace game_window {

enum class Lamp { Init, UserInfo, Pay };

// Opens the window on the calling (main) thread when there is a display
// (DISPLAY or WAYLAND_DISPLAY) GTK can open; false otherwise. `command` is
// called on the main thread with a command line ("send user_info",
// "send pay", "quit" when the window is closed) for the game to run.
bool Open(std::function<void(const std::string& command)> command);

// Runs the window's loop on the main thread; the process ends from there
// (EndProcess), never by returning.
[[noreturn]] void Run();

// From any thread.
void Light(Lamp lamp);
void ShowFrame(const std::string& text);

// Ends the process with `code` on the main thread, so GTK is never torn
// down under its own loop; from another thread the caller waits for it.
[[noreturn]] void EndProcess(int code);

}  // namespace game_window
