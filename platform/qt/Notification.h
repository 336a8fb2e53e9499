#pragma once
// A notification of the desktop's, through its notification service on the
// session bus. Internal to platform/qt.
#include <QString>

#include <functional>

namespace qtshell {

// Shows text under the program's name, with one action labelled action (none
// when empty): onAction runs when the user takes it, by its button or by the
// notification itself. False when no notification service took it.
bool ShowNotification(const QString& text, const QString& action, std::function<void()> onAction);

}  // namespace qtshell
