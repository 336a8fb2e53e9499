#pragma once
// A modal QDialog built from a form's controls (their stored descriptions and
// current values), living only while the form is shown modally.
#include "platform/forms.h"

namespace qtshell {

// Shows the form modally until it has a modal result or the application quits.
void ShowModalDialog(TForm& form);
// Brings the open dialog forward.
void RaiseDialog(TForm& form);

}  // namespace qtshell
