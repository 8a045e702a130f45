/*
 * Finds windows by walking the server's window tree and reads their properties through Xlib. The
 * connection opened by the constructor serves each query and is closed by the destructor.
 * WindowsOf returns an empty list without a connection; the other queries need Open() to be true.
 */
#include "support/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

TXDisplay::TXDisplay() : FDisplay(XOpenDisplay(nullptr)) {}

TXDisplay::~TXDisplay() {
  if (FDisplay) XCloseDisplay(FDisplay);
}

Window TXDisplay::Root() const { return DefaultRootWindow(FDisplay); }

// False makes the server create an atom that does not exist yet, instead of returning None.
Atom TXDisplay::AtomOf(const char* name) const { return XInternAtom(FDisplay, name, False); }

std::vector<Window> TXDisplay::WindowsOf(long pid, const std::string& windowClass) const {
  std::vector<Window> found;
  if (FDisplay) Collect(Root(), pid, windowClass, found);
  return found;
}

void TXDisplay::Collect(Window window, long pid, const std::string& windowClass, std::vector<Window>& found) const {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(FDisplay, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(FDisplay, children[i], &attributes) && attributes.map_state == IsViewable &&
        (pid < 0 || PidOf(children[i]) == pid) && (windowClass.empty() || ClassOf(children[i]).second == windowClass))
      found.push_back(children[i]);
    // Descends whether or not the child matched, since a window manager may put a program's window
    // inside a frame of its own.
    Collect(children[i], pid, windowClass, found);
  }
  XFree(children);
}

std::pair<std::string, std::string> TXDisplay::ClassOf(Window window) const {
  XClassHint hint{};
  if (!XGetClassHint(FDisplay, window, &hint)) return {};
  std::pair<std::string, std::string> result{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  // Xlib allocated both strings for the caller; they are freed after being copied into the result.
  XFree(hint.res_name);
  XFree(hint.res_class);
  return result;
}

long TXDisplay::PidOf(Window window) const {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(FDisplay, window, AtomOf("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data != nullptr && items == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  XFree(data);
  return pid;
}

std::optional<Window> TXDisplay::TransientFor(Window window) const {
  Window owner = 0;
  if (XGetTransientForHint(FDisplay, window, &owner) && owner != 0) return owner;
  return std::nullopt;
}

std::string TXDisplay::Caption(Window window) const {
  char* name = nullptr;
  std::string caption;
  if (XFetchName(FDisplay, window, &name) && name != nullptr) caption = name;
  XFree(name);
  return caption;
}

void TXDisplay::Move(Window window, int x, int y) const {
  XMoveWindow(FDisplay, window, x, y);
  // Sends the buffered request and waits until the server has handled it; otherwise it could still
  // be queued here when another program takes a screenshot.
  XSync(FDisplay, False);
}

bool XDisplayAvailable() { return TXDisplay().Open(); }
