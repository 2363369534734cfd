// A person's pointer and keyboard, through the X server's XTest extension:
// each action runs xdotool and returns once the server has it, so what
// follows in the test comes after it. Failures (no xdotool, no display)
// come back as false with the reason in Error().
#pragma once

#include <string>
#include <vector>

namespace jov::testing {

class XTestInput {
public:
    // Moves the pointer and waits until the server has it there.
    bool MoveTo(int x, int y);
    // Buttons: 1 left, 2 middle, 3 right, 4/5 the wheel.
    bool Click(int button = 1, int repeat = 1);
    bool Press(int button = 1);
    bool Release(int button = 1);
    // A press at `from`, moves to `to` in `steps` and a release there, as a
    // hand drags.
    bool Drag(int fromX, int fromY, int toX, int toY, int steps = 8);
    // Text typed key by key (any Unicode text the keymap can be made to hold).
    bool Type(const std::string& text);
    // Keys by their X names, "+" joining a chord: "Return", "ctrl+a", "Tab".
    bool Key(const std::string& keys);

    const std::string& Error() const { return m_error; }

private:
    bool Run(const std::vector<std::string>& args);
    std::string m_error;
};

}  // namespace jov::testing
