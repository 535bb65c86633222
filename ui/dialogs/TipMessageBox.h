#pragma once
// While the UI runs, the program's message boxes (MessageBoxW) are shown as the program's own
// message box over the given owner or the stack's top parent.
namespace TipMessageBox
{
// Installs the box as the message-box service; Uninstall restores what was there before.
void Install();
void Uninstall();
} // namespace TipMessageBox
