// Moving the window on X11: the window manager moves it when it offers
// _NET_WM_MOVERESIZE; without a window manager (Xvfb) nobody does, and the
// shell follows the pointer itself.
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "shell/drag.h"

namespace quarv::shell {
namespace {

constexpr long MOVE = 8;          // _NET_WM_MOVERESIZE_MOVE
constexpr long FROM_PROGRAM = 1;  // the source: an ordinary application

// Whether the running window manager lists the atom among what it supports.
bool manager_supports(Display* display, Atom wanted) {
  Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success ||
      !data)
    return false;
  bool found = false;
  if (format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  XFree(data);
  return found;
}

}  // namespace

NativeWindow native_window(GLFWwindow* window) { return NativeWindow{nullptr, glfwGetX11Window(window)}; }

// A window manager reads the state of a window as it maps it.
void keep_on_top(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(display, glfwGetX11Window(window), XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
  XFlush(display);
}

std::optional<Vec> pointer_on_screen(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, glfwGetX11Window(window), &root, &child, &x, &y, &wx, &wy, &mask)) return std::nullopt;
  return Vec{float(x), float(y)};
}

std::optional<Vec> start_drag(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  std::optional<Vec> pointer = pointer_on_screen(window);
  if (!pointer) return std::nullopt;
  Atom move = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  if (!manager_supports(display, move)) {
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    return Vec{pointer->x - x, pointer->y - y};
  }
  // The window manager takes the pointer over from here.
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = glfwGetX11Window(window);
  event.xclient.message_type = move;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(pointer->x);
  event.xclient.data.l[1] = long(pointer->y);
  event.xclient.data.l[2] = MOVE;
  event.xclient.data.l[3] = Button1;
  event.xclient.data.l[4] = FROM_PROGRAM;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return std::nullopt;
}

}  // namespace quarv::shell
