// Return and Escape in a dialog of the framework, as a person expects them
// of a Windows dialog box: Return presses the default button, Escape the
// cancel button, else the close button. A window calls it from its
// ResponseDefaultKeyEvent with its buttons' names, in order of preference;
// the first one shown and enabled is pressed (its "click", as a click of
// the pointer gives). Return on a focused button is the button's own (it
// presses that one). Returns TRUE when the key was taken.
#pragma once

#include "CPaintManagerUI.h"

#include <initializer_list>

namespace DuiLib {

DUILIB_API LRESULT PressDialogButton(CPaintManagerUI& pm, WPARAM key, std::initializer_list<LPCTSTR> defaults,
                                     std::initializer_list<LPCTSTR> cancels);

}  // namespace DuiLib
