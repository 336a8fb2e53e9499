#pragma once
// A modal QDialog built from a form's controls (their stored descriptions and
// current values), living only while the form is shown modally.
#include "platform/forms.h"

namespace qtshell {

// Shows the form modally and returns its modal result; mrCancel after Esc or
// the close box.
int ShowModalDialog(TForm& form);

}  // namespace qtshell
