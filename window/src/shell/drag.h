#pragma once
// The platform's part of the GLFW shell: the native handle, staying on top
// and moving the undecorated window with the pointer.
#include <optional>

#include <GLFW/glfw3.h>

#include "shell/shell.h"

namespace quarv::shell {

NativeWindow native_window(GLFWwindow* window);

// Starts moving the window with the pointer, as a press on a title bar does.
// When the system moves it, none; otherwise the point of the window the
// pointer holds, for the shell to keep under the pointer while the primary
// button is down.
std::optional<Vec> start_drag(GLFWwindow* window);

// Asks the window manager, before the window shows, to keep it above others
// (GLFW's hint does it only where it finds a window manager running).
void keep_on_top(GLFWwindow* window);

// The pointer's place on the screen, in pixels.
std::optional<Vec> pointer_on_screen(GLFWwindow* window);

}  // namespace quarv::shell
