// A name that opens a device, a pipe or a console — NUL, CON, COM1, also as
// DIR\com1.rpm, \\.\pipe\NAME — is answered at once with -3, and nothing of it
// stays open; every other shape of a path to a disk file is described as
// before. Each request runs on a thread of its own, so that one that waits
// fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "loaded_plugin.h"
#include "test_support.h"

namespace vantrel {
namespace {

using test::Answer;
using test::OwnedHandle;

// Far longer than any answer takes; a request that waits on a device never answers.
constexpr DWORD kAnswerWithin = 1000;

struct PendingRequest {
  test::DescribeProc describe;
  std::string path;
  Answer answer;
};

DWORD WINAPI RunRequest(void* pending) {
  auto* request = static_cast<PendingRequest*>(pending);
  request->answer = test::Describe(request->describe, request->path);
  return 0;
}

DWORD HandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

class DevicePaths : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin_.Module(), nullptr);
    describe_ = plugin_.Export<test::DescribeProc>("ImportDesc_SameFileEx");
    HeaderBuilder main;
    main.String(kTagName, "n");
    package_ = folder_.Write("p.rpm", Package(main));
  }

  // The answer, or nothing when the request did not return within the limit.
  // A request left waiting keeps the plug-in loaded, so that it never runs
  // in a module that is gone.
  std::optional<Answer> DescribeWithin(const std::string& path) {
    auto pending = std::make_unique<PendingRequest>(PendingRequest{describe_, path, {}});
    const OwnedHandle thread(CreateThread(nullptr, 0, RunRequest, pending.get(), 0, nullptr));
    if (thread == nullptr) return std::nullopt;
    if (WaitForSingleObject(thread.get(), kAnswerWithin) != WAIT_OBJECT_0) {
      pending.release();
      LoadLibraryA("Vantrel.dll");
      return std::nullopt;
    }
    return pending->answer;
  }

  // The request answers -3 with empty text in time, and leaves no handle open.
  void ExpectRefusedAtOnce(const std::string& path) {
    const DWORD handles = HandleCount();
    const std::optional<Answer> answer = DescribeWithin(path);
    ASSERT_TRUE(answer.has_value()) << path << ": no answer within " << kAnswerWithin << " ms";
    EXPECT_EQ(*answer, (Answer{kRequestFailed, ""})) << path;
    EXPECT_EQ(HandleCount(), handles) << path << ": handles left open";
  }

  test::LoadedPlugin plugin_;
  test::DescribeProc describe_ = nullptr;
  TempFolder folder_;
  std::string package_;
};

TEST_F(DevicePaths, TheNullDeviceInAnyFolderIsRefused) {
  for (const std::string& path : {std::string("NUL"), std::string("nul"), folder_.Path("nul.rpm"),
                                  folder_.Path("NUL.RPM"), std::string("\\\\.\\NUL")})
    ExpectRefusedAtOnce(path);
}

TEST_F(DevicePaths, APipeThatIsNeverWrittenIsRefused) {
  const std::string name = "\\\\.\\pipe\\vantrel-test-" + std::to_string(GetCurrentProcessId());
  for (int client = 0; client < 3; ++client) {
    // The host's own pipe, waiting for a client, to which it never writes.
    const OwnedHandle server(
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_NE(server.get(), INVALID_HANDLE_VALUE) << GetLastError();
    ExpectRefusedAtOnce(name);
  }
}

TEST_F(DevicePaths, TheConsoleIsRefusedWithAndWithoutOne) {
  FreeConsole();
  ExpectRefusedAtOnce("CON");
  if (!AllocConsole()) GTEST_SKIP() << "no console can be made here (error " << GetLastError() << ")";
  const OwnedHandle input(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  for (const char* path : {"CON", "CONIN$"}) ExpectRefusedAtOnce(path);
  FreeConsole();
}

// COM1 opens the serial line wherever it is named. Under Wine the line can be
// a pseudo-terminal of the test's own (HKLM\Software\Wine\Ports, which
// tests/device_paths.py sets up): nobody writes to it, so a read would wait.
TEST_F(DevicePaths, ASerialLineThatNeverSpeaksIsRefused) {
  char target[MAX_PATH] = {};
  DWORD size = sizeof target;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", "COM1", RRF_RT_REG_SZ, nullptr, target, &size) !=
          ERROR_SUCCESS ||
      std::string(target).rfind("/dev/pts/", 0) != 0)
    GTEST_SKIP() << "COM1 is not mapped to a pseudo-terminal here (HKLM\\Software\\Wine\\Ports; "
                    "tests/device_paths.py maps it)";
  OwnedHandle line(CreateFileA("COM1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(line.get(), INVALID_HANDLE_VALUE) << "COM1 (" << target << ") does not open: " << GetLastError();
  line.reset();  // the line opens; closed again, so that the plug-in's open finds it free
  for (const std::string& path : {std::string("COM1"), std::string("AUX"), folder_.Path("com1.rpm"),
                                  folder_.Path("aux.rpm"), std::string("\\\\.\\COM1")})
    ExpectRefusedAtOnce(path);
}

// A raw volume is of the disk type: its first bytes are no lead, so it ends at once.
TEST_F(DevicePaths, ARawVolumeIsNoPackage) {
  const std::optional<Answer> answer = DescribeWithin("\\\\.\\C:");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "");
}

std::string Replaced(std::string text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
  return text;
}

TEST_F(DevicePaths, EveryShapeOfAPathToADiskFileIsDescribed) {
  char full[MAX_PATH] = {};
  ASSERT_GT(GetFullPathNameA(package_.c_str(), MAX_PATH, full, nullptr), 0u);
  // A name in the ANSI code page: "paquet-été.rpm" in code page 1252.
  const std::string ansi = folder_.Write("paquet-\xE9t\xE9.rpm", Package(HeaderBuilder().String(kTagName, "n")));
  char previous[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.Path("").c_str()));
  const std::string folderName = std::string(full).substr(0, std::string(full).find_last_of('\\'));
  const std::string shapes[] = {
      full,
      std::string("\\\\?\\") + full,
      Replaced(full, '\\', '/'),
      "p.rpm",
      ".\\p.rpm",
      "..\\" + folderName.substr(folderName.find_last_of('\\') + 1) + "\\p.rpm",
      std::string(full) + ".",
      std::string(full) + "..",
      ansi,
  };
  for (const std::string& path : shapes) {
    const DWORD handles = HandleCount();
    const std::optional<Answer> answer = DescribeWithin(path);
    ASSERT_TRUE(answer.has_value()) << path;
    EXPECT_EQ(*answer, (Answer{kRequestDone, "Name: n\r\n"})) << path;
    EXPECT_EQ(HandleCount(), handles) << path;
  }
  SetCurrentDirectoryA(previous);
}

}  // namespace
}  // namespace vantrel
