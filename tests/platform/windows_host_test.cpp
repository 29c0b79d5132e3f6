// The Windows console's host itself, in a Windows build (under wine in the
// test suite): redirected standard input read from a pipe and ended by its
// close in the middle of a line, a wait ended by wake(), the printer named by
// the environment and its failures as device errors, the environment in code
// page 866, the facts of redirected handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/host.hpp"

namespace {

using platform::DeviceError;
using platform::WaitResult;

// A pipe in place of standard input, set before the host is made.
struct InputPipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  HANDLE saved = nullptr;
  InputPipe() {
    saved = ::GetStdHandle(STD_INPUT_HANDLE);
    ::CreatePipe(&read, &write, nullptr, 0);
    ::SetStdHandle(STD_INPUT_HANDLE, read);
  }
  ~InputPipe() {
    ::SetStdHandle(STD_INPUT_HANDLE, saved);
    if (write) ::CloseHandle(write);
  }
  void send(std::string_view bytes) {
    DWORD n = 0;
    ::WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  }
  void close() {
    ::CloseHandle(write);
    write = nullptr;
  }
};

// A host lives as long as the process, as in the program: its threads hold
// it to the end.
platform::Host* make_host() {
  return platform::make_host().release();
}

std::string read_some(platform::Host& host) {
  std::array<std::uint8_t, 256> buffer{};
  std::size_t got = 0;
  if (host.read_input(buffer, got) != WaitResult::ready) return "<not ready>";
  return std::string(reinterpret_cast<const char*>(buffer.data()), got);
}

TEST(WindowsHost, RedirectedInputIsReadAsBytesUntilThePipeCloses) {
  InputPipe pipe;
  platform::Host* host = make_host();
  const platform::ConsoleFacts facts = host->console_facts();
  EXPECT_FALSE(facts.stdin_is_terminal);
  pipe.send(std::string_view("50\r\n\x1a\xfe\x00", 7));  // no text mode: CR LF, Ctrl+Z and the rest stay as they are
  std::string got;
  while (got.size() < 7) got += read_some(*host);
  EXPECT_EQ(got, std::string("50\r\n\x1a\xfe\x00", 7));
  pipe.send("60");
  EXPECT_EQ(read_some(*host), "60");
  pipe.close();  // in the middle of a line
  std::array<std::uint8_t, 16> buffer{};
  std::size_t n = 99;
  EXPECT_EQ(host->read_input(buffer, n), WaitResult::end_of_input);
  EXPECT_EQ(n, 0u);
}

TEST(WindowsHost, AWakeEndsAWaitForInputAndAWaitForTheWake) {
  InputPipe pipe;
  platform::Host* host = make_host();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host->wake();
  });
  std::array<std::uint8_t, 16> buffer{};
  std::size_t n = 0;
  EXPECT_EQ(host->read_input(buffer, n), WaitResult::woken);
  waker.join();
  // The input still comes after the wake.
  pipe.send("q");
  EXPECT_EQ(read_some(*host), "q");

  EXPECT_EQ(host->wait_for_wake(30), WaitResult::timeout);
  host->wake();  // a wake with no one waiting is kept for the next wait
  EXPECT_EQ(host->wait_for_wake(-1), WaitResult::woken);
}

std::string temp_dir() {
  wchar_t path[MAX_PATH];
  ::GetTempPathW(MAX_PATH, path);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path, -1, s.data(), n, nullptr, nullptr);
  return s;
}

TEST(WindowsHost, ThePrinterNamedInTheEnvironmentGetsTheBytes) {
  const std::string file = temp_dir() + "zvenocal-printer-test.txt";
  {
    HANDLE h = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
  }
  ::SetEnvironmentVariableA("ZVENOCAL_PRINTER", file.c_str());
  {
    platform::Host* host = make_host();
    EXPECT_EQ(host->printer_write("L1= 5.682283\r\n"), DeviceError::none);
    EXPECT_EQ(host->printer_write("\x8c\xa3\r\n"), DeviceError::none);
  }
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "L1= 5.682283\r\n\x8c\xa3\r\n");
  ::DeleteFileA(file.c_str());
  ::SetEnvironmentVariableA("ZVENOCAL_PRINTER", nullptr);
}

TEST(WindowsHost, APrinterThatCannotBeOpenedIsADeviceError) {
  struct Case {
    const char* why;
    std::string name;
    DeviceError error;
  };
  const std::string dir = temp_dir();
  const std::string locked = dir + "zvenocal-printer-locked.txt";
  HANDLE hold = ::CreateFileA(locked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  const Case cases[] = {
      {"no such printer", dir + "no-such-folder\\printer", DeviceError::unavailable},
      {"a printer file another program holds", locked, DeviceError::permission_denied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ::SetEnvironmentVariableA("ZVENOCAL_PRINTER", c.name.c_str());
    platform::Host* host = make_host();
    EXPECT_EQ(host->printer_write("x"), c.error);
  }
  ::CloseHandle(hold);
  ::DeleteFileA(locked.c_str());
  ::SetEnvironmentVariableA("ZVENOCAL_PRINTER", nullptr);
}

TEST(WindowsHost, TheEnvironmentIsInCodePage866) {
  ::SetEnvironmentVariableW(L"NO87", L"\u0416 x");  // Ж
  platform::Host* host = make_host();
  bool found = false;
  for (const std::string& e : host->environment())
    if (e.rfind("NO87=", 0) == 0) {
      found = true;
      EXPECT_EQ(e, "NO87=\x86 x");
    }
  EXPECT_TRUE(found);
  ::SetEnvironmentVariableW(L"NO87", nullptr);
}

TEST(WindowsHost, EveryWindowsVersionPassesTheVersionChecks) {
  platform::Host* host = make_host();
  const platform::DosVersion v = host->dos_version();
  EXPECT_TRUE(v.major > 2 || (v.major == 2 && v.minor >= 10)) << v.major << "." << v.minor;
}

}  // namespace
