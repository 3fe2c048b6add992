// Windows-only start-up pieces of KivoAuto. Deliberately free of Qt, so they compile with the plain
// Windows toolchain (a test cross-compiles them where MinGW is installed).
#pragma once

#include <string>
#include <vector>

namespace kivo::win {

// When the process has no parent console to attach to and a debugger is present, opens a console of its
// own and points standard output and error at it, so a start from a prompt or a debugger prints there.
void attachConsoleForDebugger();

// COM for the UI thread as a single-threaded apartment, for as long as the object lives.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_ = false;
};

// The command line split the Windows way, without the program name, each argument converted from
// UTF-16 to UTF-8; an argument that cannot be converted becomes empty.
std::vector<std::string> utf8CommandLineArguments();

// Dark title bar exactly when the user's "AppsUseLightTheme" is 0; changes nothing when it cannot be read.
void applyTitleBarTheme(void* hwnd);

// True for the message Windows sends when the user changes the system colours.
bool isColourisationChange(const void* msg);

// Calls EnableNonClientDpiScaling when this Windows has it (looked up at run time); ignored otherwise.
void enableNonClientDpiScaling(void* hwnd);

}  // namespace kivo::win
