/*
 * Windows start-up helpers that do not depend on each other: one attaches or opens a console for a
 * debugged run, one holds a single-threaded COM apartment for an object's lifetime, one turns the
 * wide command line into UTF-8 arguments, and the others act on a window handle passed as void*
 * and cast to HWND. The title-bar helper follows the user's registry theme through DWM, and the
 * DPI helper looks up its function at run time.
 */
#include "win_startup.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <iostream>

namespace kivo::win {
namespace {

constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE, missing from older SDKs

// Two passes: the first call, with a null buffer, returns the byte count, and the second fills a
// string of exactly that size. The explicit length keeps the terminator out of the result, and
// WC_ERR_INVALID_CHARS makes a lone surrogate fail, which yields empty text.
std::string toUtf8(const wchar_t* text) {
  const int length = static_cast<int>(wcslen(text));
  // A zero length is never handed to WideCharToMultiByte.
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  // A short or failed second pass gives empty text rather than a partial argument.
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size, nullptr, nullptr) != size) {
    return {};
  }
  return out;
}

}  // namespace

void attachConsoleForDebugger() {
  // AttachConsole fails when the parent has no console, so a new console is opened only then, and
  // only under a debugger.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    if (AllocConsole()) {
      FILE* unused = nullptr;
      // _dup2 points descriptor 1 at the reopened stream, so low-level writes reach the console
      // too.
      if (freopen_s(&unused, "CONOUT$", "w", stdout) == 0) _dup2(_fileno(stdout), 1);
      if (freopen_s(&unused, "CONOUT$", "w", stderr) == 0) _dup2(_fileno(stdout), 2);
      // Resynchronises iostreams with the reopened C streams.
      std::ios::sync_with_stdio();
    }
  }
}

// Only a successful call, including an already-initialised thread, must be balanced by
// CoUninitialize. RPC_E_CHANGED_MODE leaves initialised_ false.
ComApartment::ComApartment() { initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }

ComApartment::~ComApartment() {
  if (initialised_) CoUninitialize();
}

std::vector<std::string> utf8CommandLineArguments() {
  std::vector<std::string> out;
  int count = 0;
  // Index 0 is the program name and is skipped. The array is allocated by the call and released
  // with LocalFree.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(toUtf8(argv[i]));
  LocalFree(argv);
  return out;
}

void applyTitleBarTheme(void* hwnd) {
  DWORD light = 1;
  DWORD size = sizeof(light);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // A missing value or an unreadable key leaves the title bar as it is.
  if (status != ERROR_SUCCESS) return;
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(static_cast<HWND>(hwnd), kDarkModeAttribute, &dark, sizeof(dark));
}

bool isColourisationChange(const void* msg) {
  // The null check lets callers pass a message pointer they have not checked.
  return msg != nullptr && static_cast<const MSG*>(msg)->message == WM_DWMCOLORIZATIONCOLORCHANGED;
}

void enableNonClientDpiScaling(void* hwnd) {
  using EnableFn = BOOL(WINAPI*)(HWND);
  // This adds a reference to the already loaded User32, which FreeLibrary releases after the call.
  HMODULE user32 = LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  auto enable = reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable != nullptr) enable(static_cast<HWND>(hwnd));
  FreeLibrary(user32);
}

}  // namespace kivo::win
