// main-window-check: checks the running agent's main window from another
// program, as the manager program and the people who run the agent know it.
//
//   main-window-check facts             class, caption, rectangles, visible, no child windows
//   main-window-check responsive S      for S seconds: every message answered and every
//                                       repaint done within 1 s
//   main-window-check close HOW STATUS_FILE
//                                       right after a tick's write of STATUS_FILE, the window
//                                       closed HOW (close-button, wm-close, end-session):
//                                       the agent ends with status 0 within 1 s, the file unchanged
//   main-window-check start PROGRAM ARGUMENT
//                                       starts PROGRAM as Explorer does: from a program without
//                                       a console, detached, without standard handles, and
//                                       returns at once
//
// Prints what it saw; exit status 0 when it holds, 1 when it does not, 2 on a
// wrong command line.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The window as the manager program finds it: window rectangle (frame and
// caption included) at 192,156, 448 by 275 pixels.
constexpr wchar_t kClassName[] = L"TnKESTRAPROKer";
constexpr wchar_t kCaption[] = L"nKESTRAPROKer";
constexpr RECT kWindowRectangle{192, 156, 192 + 448, 156 + 275};
constexpr milliseconds kAnswerLimit{1000};

bool failed = false;

int Usage() {
  std::fprintf(stderr,
               "usage: main-window-check facts | responsive SECONDS | close HOW STATUS_FILE |"
               " start PROGRAM ARGUMENT\n");
  return 2;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  failed = true;
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// The agent's window found by its class and by its caption, which must be
// the same window; waits up to 20 s for the agent to show it.
HWND FindAgentWindow() {
  const auto start = Clock::now();
  while (MillisecondsSince(start) < 20000) {
    const HWND byClass = ::FindWindowW(kClassName, nullptr);
    const HWND byCaption = ::FindWindowW(nullptr, kCaption);
    if (byClass != nullptr && byCaption != nullptr) {
      if (byClass != byCaption) Fail("the window of that class and the window of that caption differ");
      return byClass;
    }
    ::Sleep(50);
  }
  Fail("no window of class TnKESTRAPROKer and caption nKESTRAPROKer");
  return nullptr;
}

BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// The client area a window of this style has inside the window rectangle,
// as the system's own metrics give it.
RECT ExpectedClientRectangle(HWND window) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return {kWindowRectangle.left - frame.left, kWindowRectangle.top - frame.top,
          kWindowRectangle.right - frame.right, kWindowRectangle.bottom - frame.bottom};
}

int CheckFacts(HWND window) {
  wchar_t className[64] = {};
  wchar_t caption[64] = {};
  ::GetClassNameW(window, className, 64);
  ::GetWindowTextW(window, caption, 64);
  if (std::wstring_view(className) != kClassName) Fail("another class name");
  if (std::wstring_view(caption) != kCaption) Fail("another caption");
  RECT windowRectangle{};
  ::GetWindowRect(window, &windowRectangle);
  if (!::EqualRect(&windowRectangle, &kWindowRectangle)) {
    Fail("window rectangle " + Text(windowRectangle) + ", not " + Text(kWindowRectangle));
  }
  RECT client{};
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  const RECT clientOnScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  const RECT expectedClient = ExpectedClientRectangle(window);
  if (!::EqualRect(&clientOnScreen, &expectedClient)) {
    Fail("client rectangle " + Text(clientOnScreen) + ", not " + Text(expectedClient));
  }
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  if ((style & (WS_CAPTION | WS_SYSMENU)) != (WS_CAPTION | WS_SYSMENU)) Fail("no caption with a close button");
  const bool visible = ::IsWindowVisible(window) && !::IsIconic(window);
  if (!visible) Fail("the window is not shown");
  int children = 0;
  ::EnumChildWindows(window, CountChild, reinterpret_cast<LPARAM>(&children));
  if (children != 0 || ::GetWindow(window, GW_CHILD) != nullptr) Fail(std::to_string(children) + " child windows");
  std::printf("window of class TnKESTRAPROKer, caption \"nKESTRAPROKer\": window rectangle %s, client rectangle %s"
              " on the screen, %s, %d child windows\n",
              Text(windowRectangle).c_str(), Text(clientOnScreen).c_str(), visible ? "visible" : "not visible",
              children);
  return failed ? 1 : 0;
}

// Every 100 ms: a message answered (SendMessageTimeout's round trip) and the
// whole window repainted after being invalidated, each within the limit.
int CheckResponsive(HWND window, int seconds) {
  const auto start = Clock::now();
  long long longestAnswer = 0, longestRepaint = 0;
  int rounds = 0;
  while (!failed && MillisecondsSince(start) < seconds * 1000LL) {
    const auto sent = Clock::now();
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerLimit.count(), &result) == 0) {
      Fail("no answer within 1 s (Windows error " + std::to_string(::GetLastError()) + ")");
      break;
    }
    longestAnswer = std::max(longestAnswer, MillisecondsSince(sent));
    const auto invalidated = Clock::now();
    ::InvalidateRect(window, nullptr, TRUE);
    while (::GetUpdateRect(window, nullptr, FALSE) && MillisecondsSince(invalidated) < kAnswerLimit.count()) {
      ::Sleep(1);
    }
    if (::GetUpdateRect(window, nullptr, FALSE)) Fail("not repainted within 1 s");
    longestRepaint = std::max(longestRepaint, MillisecondsSince(invalidated));
    ++rounds;
    ::Sleep(100);
  }
  std::printf("%d rounds in %d s: longest answer %lld ms, longest repaint %lld ms\n", rounds, seconds, longestAnswer,
              longestRepaint);
  return failed ? 1 : 0;
}

FILETIME LastWrite(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

bool operator==(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The file's bytes, read as soon as the agent has closed it (it writes
// without sharing); empty when it cannot be read within a second.
std::vector<char> ReadWhole(const std::string& path) {
  const auto start = Clock::now();
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE && MillisecondsSince(start) < 1000) {
    file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) ::Sleep(1);
  }
  std::vector<char> bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[8192];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::CloseHandle(file);
  return bytes;
}

// The ways a window is closed, as the system tells the window of each.
// (Alt+F4 and the close button both come as WM_SYSCOMMAND SC_CLOSE, which the
// system's default handling makes WM_CLOSE.)
constexpr std::string_view kWaysToClose[] = {"close-button", "wm-close", "end-session"};

void Close(HWND window, std::string_view how) {
  if (how == "close-button") {
    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if (how == "wm-close") {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return;
  }
  // The session ends: asked first, then told, both sent and waited for.
  DWORD_PTR mayEnd = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, kAnswerLimit.count(), &mayEnd);
  if (!mayEnd) Fail("the agent refused the end of the session");
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kAnswerLimit.count(), &ignored);
}

int CheckClose(HWND window, std::string_view how, const std::string& statusFile) {
  DWORD processId = 0;
  ::GetWindowThreadProcessId(window, &processId);
  const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) {
    Fail("cannot open the agent's process " + std::to_string(processId));
    return 1;
  }
  // Right after a tick's write of the table (not the start-up's emptying),
  // so that the next tick is a second away.
  std::vector<char> lastTable;
  FILETIME lastTick = LastWrite(statusFile);
  const auto start = Clock::now();
  while (lastTable.empty() && MillisecondsSince(start) < 5000) {
    const FILETIME before = lastTick;
    while (LastWrite(statusFile) == before && MillisecondsSince(start) < 5000) ::Sleep(2);
    lastTable = ReadWhole(statusFile);
    lastTick = LastWrite(statusFile);
  }
  if (lastTable.empty()) Fail("the agent did not write its status file");

  const auto posted = Clock::now();
  Close(window, how);
  const bool ended = ::WaitForSingleObject(process, kAnswerLimit.count()) == WAIT_OBJECT_0;
  const long long took = MillisecondsSince(posted);
  DWORD status = STILL_ACTIVE;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  if (!ended) Fail("the agent still runs 1 s after " + std::string(how));
  if (ended && status != 0) Fail("exit status " + std::to_string(status));
  if (!(LastWrite(statusFile) == lastTick) || ReadWhole(statusFile) != lastTable) {
    Fail("the status file changed after the last tick");
  }
  std::printf("closed by %s: ended %lld ms later with exit status %lu; the status file (%zu bytes) unchanged since"
              " the last tick\n",
              std::string(how).c_str(), took, status, lastTable.size());
  return failed ? 1 : 0;
}

int StartDetached(const std::string& program, const std::string& argument) {
  // Explorer has no console for the program to take.
  ::FreeConsole();
  std::string commandLine = "\"" + program + "\" " + argument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, /*inherit handles*/ FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &started)) {
    Fail("cannot start " + program + " (Windows error " + std::to_string(::GetLastError()) + ")");
    return 1;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc >= 2 ? argv[1] : "";
  const bool known = (command == "facts" && argc == 2) || (command == "responsive" && argc == 3) ||
                     (command == "start" && argc == 4) ||
                     (command == "close" && argc == 4 &&
                      std::ranges::find(kWaysToClose, std::string_view(argv[2])) != std::end(kWaysToClose));
  if (!known) return Usage();
  if (command == "start") return StartDetached(argv[2], argv[3]);
  const HWND window = FindAgentWindow();
  if (window == nullptr) return 1;
  if (command == "facts") return CheckFacts(window);
  if (command == "responsive") {
    const int seconds = std::atoi(argv[2]);
    return seconds > 0 ? CheckResponsive(window, seconds) : Usage();
  }
  return CheckClose(window, argv[2], argv[3]);
}
