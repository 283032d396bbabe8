#pragma once
// What the program does when its X server goes away. Xlib then calls its I/O error handler
// and ends the process as soon as the handler returns; the action given here runs inside it
// instead, once, and the process ends when it is done. The action must not touch any X
// connection: every one of them is dead.
//
// Toolkits install their own handler when they open the display, so this is called after
// the toolkit has started.

#include <functional>

namespace pendrel {

// Installs the handler; exitStatus is what the process ends with after the action.
void onXServerLoss(std::function<void()> action, int exitStatus = 1);

}  // namespace pendrel
