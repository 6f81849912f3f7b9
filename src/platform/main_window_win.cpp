// The Windows half: the window of class TnKESTRAPROKer and caption
// "nKESTRAPROKer" that the manager program and its users know the agent by,
// and the thread's loop taking turns between its messages and Asio's handlers.
#include "platform/main_window.h"

#include <windows.h>

#include <string>

namespace kestra::platform {
namespace {

constexpr wchar_t kClassName[] = L"TnKESTRAPROKer";
constexpr wchar_t kCaption[] = L"nKESTRAPROKer";
// The window rectangle (frame and caption included), as the manager program
// places and finds the agent's form.
constexpr int kLeft = 192;
constexpr int kTop = 156;
constexpr int kWidth = 448;
constexpr int kHeight = 275;
// While the window is dragged or its menu is open, the system's own message
// loop runs: this timer hands the handlers their turn meanwhile.
constexpr UINT_PTR kModalLoopTimer = 1;

// An empty form: no controls, input left to the system's default handling
// (moving, the system menu, Alt+F4). Closing it ends the message loop.
class MainWindow {
 public:
  MainWindow(asio::io_context& io, ErrorLog& errors) : io_(io) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MainWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    registered_ = ::RegisterClassExW(&windowClass) != 0;
    if (registered_) {
      handle_ = ::CreateWindowExW(0, kClassName, kCaption, WS_OVERLAPPEDWINDOW, kLeft, kTop, kWidth, kHeight,
                                  nullptr, nullptr, instance, this);
    }
    if (handle_ == nullptr) {
      errors.Report("main window", "no main window (Windows error " + std::to_string(::GetLastError()) +
                                       "); running without one");
    }
  }

  ~MainWindow() {
    if (handle_ != nullptr) ::DestroyWindow(handle_);
    if (registered_) ::UnregisterClassW(kClassName, ::GetModuleHandleW(nullptr));
  }

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void Show() {
    if (handle_ == nullptr) return;
    ::ShowWindow(handle_, SW_SHOWNORMAL);
    ::UpdateWindow(handle_);
  }

 private:
  static LRESULT CALLBACK Procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* window = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (window != nullptr && window->Handle(handle, message, wParam)) return 0;
    return ::DefWindowProcW(handle, message, wParam, lParam);
  }

  // True when the message was taken here rather than by the default handling.
  bool Handle(HWND handle, UINT message, WPARAM wParam) {
    switch (message) {
      case WM_ENTERSIZEMOVE:
      case WM_ENTERMENULOOP:
        ::SetTimer(handle, kModalLoopTimer, static_cast<UINT>(kMessageTurn.count()), nullptr);
        return true;
      case WM_EXITSIZEMOVE:
      case WM_EXITMENULOOP: ::KillTimer(handle, kModalLoopTimer); return true;
      case WM_TIMER:
        if (wParam != kModalLoopTimer) return false;
        io_.run_for(kMessageTurn);
        if (io_.stopped()) ::PostQuitMessage(0);  // the system's loop ends on it and posts it again
        return true;
      case WM_ENDSESSION:
        // The system may end the process as soon as this returns: nothing to save.
        if (wParam) ::DestroyWindow(handle);
        return true;
      case WM_DESTROY:
        handle_ = nullptr;
        ::PostQuitMessage(0);
        return true;
      default: return false;
    }
  }

  asio::io_context& io_;
  bool registered_ = false;
  HWND handle_ = nullptr;
};

// Dispatches the messages waiting for this thread, for at most a turn;
// false once the message loop is to end (WM_QUIT).
bool DispatchWaitingMessages() {
  const auto turnEnd = std::chrono::steady_clock::now() + kMessageTurn;
  MSG message;
  while (std::chrono::steady_clock::now() < turnEnd && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return true;
}

}  // namespace

void RunShowingMainWindow(asio::io_context& io, ErrorLog& errors) {
  MainWindow window(io, errors);
  window.Show();
  // Asio waits on a completion port, which a posted window message does not
  // wake: each wait lasts at most a turn before the messages are looked at.
  while (DispatchWaitingMessages() && !io.stopped()) io.run_for(kMessageTurn);
}

}  // namespace kestra::platform
