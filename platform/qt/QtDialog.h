#pragma once
// A modal QDialog built from a form's controls (their stored descriptions and
// current values), living only while the form is shown modally.
#include "platform/backend.h"

class QWidget;

namespace qtshell {

// Shows the form modally until it has a modal result or the application quits.
void ShowModalDialog(TForm& form);
// The form's dialog while it shows, else null.
QWidget* DialogOf(const TForm* form);
// Brings the form's dialog forward, if it shows.
void RaiseDialog(TForm& form);

}  // namespace qtshell
