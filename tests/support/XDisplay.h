// A connection of the test's own to the X server named by DISPLAY, for finding and looking at
// windows the way a controller does. Include it after gtest: Xlib defines macros (None, Bool)
// that clash with gtest's names.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class TXDisplay {
public:
  TXDisplay();
  ~TXDisplay();
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;

  // False when DISPLAY is unset or the server cannot be reached.
  bool Open() const { return FDisplay != nullptr; }
  Display* Handle() const { return FDisplay; }
  Window Root() const;
  Atom AtomOf(const char* name) const;

  // Every viewable window with the given class (any when empty) of the process (any when pid < 0),
  // in stacking order below the root.
  std::vector<Window> WindowsOf(long pid, const std::string& windowClass = {}) const;
  // WM_CLASS as (instance, class); empty strings when the window has none.
  std::pair<std::string, std::string> ClassOf(Window window) const;
  // _NET_WM_PID, or -1 when the window does not say.
  long PidOf(Window window) const;
  std::optional<Window> TransientFor(Window window) const;
  std::string Caption(Window window) const;
  void Move(Window window, int x, int y) const;

private:
  void Collect(Window window, long pid, const std::string& windowClass, std::vector<Window>& found) const;

  Display* FDisplay;
};

// True when DISPLAY names a server that accepts a connection.
bool XDisplayAvailable();
