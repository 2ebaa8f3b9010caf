// The POSIX file layer under the failures that a local disk rarely gives: an
// interrupted read, a read error, a read cut short, a path through a regular
// file, a file that the user may not read. This program puts its own pread in
// front of the C library's, which makes the reads that a test asks to fail,
// and counts them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/description.h"
#include "library/failures.h"
#include "platform/file_access.h"
#include "test_support.h"

namespace {

// What the next reads do: fail with `error`, or give at most `most` bytes.
struct ReadFault {
  int count = 0;  // how many reads it applies to
  int error = 0;
  std::size_t most = SIZE_MAX;
  int reads = 0;  // reads made, faulty or not
} g_fault;

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  ++g_fault.reads;
  if (g_fault.count > 0) {
    --g_fault.count;
    if (g_fault.error != 0) {
      errno = g_fault.error;
      return -1;
    }
    count = std::min(count, g_fault.most);
  }
  return syscall(SYS_pread64, fd, buffer, count, offset);
}

namespace vantrel {
namespace {

class PosixFile : public testing::Test {
 protected:
  void SetUp() override {
    HeaderBuilder main;
    main.String(kTagName, "n").String(kTagDescription, std::string(20000, 'd'));
    package_ = folder_.Write("p.rpm", Package(main));
    whole_ = Describe(package_);
    ASSERT_EQ(whole_.status, DescriptionStatus::Described);
  }
  void TearDown() override { g_fault = {}; }
  test::Outcome Describe(const std::string& path) {
    platform::ReadOnlyFile file;
    return test::Describe(file, path, settings_);
  }

  TempFolder folder_;
  DateTextSettings settings_ = test::NoLocaleSettings();
  std::string package_;
  test::Outcome whole_;
};

TEST_F(PosixFile, AnInterruptedReadIsMadeAgain) {
  g_fault = {1, EINTR};
  EXPECT_EQ(Describe(package_), whole_);
  EXPECT_EQ(g_fault.count, 0);
}

// A read that comes up short before the end, as a network file system's can:
// the reader reads on and finds the rest.
TEST_F(PosixFile, AShortReadIsNoEndOfFile) {
  for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{4000}}) {
    g_fault = {1, 0, most};
    EXPECT_EQ(Describe(package_), whole_) << most;
  }
}

// Every errno is either the Windows code of the same meaning, with its
// message, or kept as an errno and named as the C library names it: none
// passes for an unrelated Windows code.
TEST_F(PosixFile, EveryReadErrorSaysWhatItIs) {
  const struct {
    int error;
    const char* message;
    std::uint32_t code;
  } cases[] = {
      {EIO, "Input/output error", kPosixError | EIO},
      {ESTALE, "Stale file handle", kPosixError | ESTALE},
      {ETIMEDOUT, "Connection timed out", kPosixError | ETIMEDOUT},
      {EISDIR, "Is a directory", kPosixError | EISDIR},
      {EACCES, "File access denied", kAccessDenied},
      {ENOMEM, "I/O error 8", kNotEnoughMemory},
      {ESPIPE, "I/O error 222", kNotADiskFile},
  };
  for (const auto& c : cases) {
    g_fault = {1, c.error};
    static char text[HostBuffer::extent];
    platform::ReadOnlyFile file;
    const Description failed = DescribePackage(file, package_.c_str(), settings_, text);
    EXPECT_EQ(failed.status, DescriptionStatus::Failed) << c.message;
    EXPECT_EQ(failed.message.View(), c.message);
    EXPECT_EQ(failed.failure.Code(), c.code) << c.message;
  }
}

TEST_F(PosixFile, APathThroughARegularFileIsAnInvalidFilename) {
  EXPECT_EQ(Describe(package_ + "/p.rpm").failure, "Invalid filename");  // ENOTDIR
}

// Root reads every file: the request is made by an unprivileged user, in a
// process of its own.
TEST_F(PosixFile, AFileTheUserMayNotReadIsAccessDenied) {
  std::filesystem::permissions(package_, std::filesystem::perms::owner_write);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
        std::_Exit(Describe(package_).failure == "File access denied" ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A FIFO opens without waiting, and cannot be read at a position.
TEST_F(PosixFile, AFifoIsNoDiskFile) {
  const std::string fifo = folder_.Path("fifo.rpm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Describe(fifo).failure, "I/O error 222");
}

// A descriptor of the test's own, closed when it goes out of scope.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// Anything but a regular file is closed again before any read, as Windows
// closes what is no disk file: a device, a FIFO, a socket or a terminal may
// never answer, or answer without end (/dev/zero). Each is code 222, whatever
// its kind; a folder says that it is one.
TEST_F(PosixFile, AnythingButARegularFileIsRefusedBeforeAnyRead) {
  const std::string fifo = folder_.Path("written-fifo.rpm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Descriptor writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));  // a writer, and bytes waiting
  ASSERT_EQ(::write(writer.fd, "\xED\xAB\xEE\xDB", 4), 4);
  const std::string socketPath = folder_.Path("socket.rpm");
  const Descriptor listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listener.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const Descriptor terminal(::posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_TRUE(terminal.fd >= 0 && ::grantpt(terminal.fd) == 0 && ::unlockpt(terminal.fd) == 0);
  struct {
    std::string path;
    const char* message;
  } cases[] = {
      {"/dev/null", "I/O error 222"},
      {"/dev/zero", "I/O error 222"},
      {fifo, "I/O error 222"},
      {socketPath, "I/O error 222"},
      {::ptsname(terminal.fd), "I/O error 222"},
      {folder_.Path(""), "Is a directory"},
  };
  for (const auto& c : cases) {
    g_fault = {};
    EXPECT_EQ(Describe(c.path).failure, c.message) << c.path;
    EXPECT_EQ(g_fault.reads, 0) << c.path;
  }
  // A block device, where the test may make one (root).
  const std::string block = folder_.Path("block.rpm");
  if (::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) {
    g_fault = {};
    EXPECT_EQ(Describe(block).failure, "I/O error 222");
    EXPECT_EQ(g_fault.reads, 0);
  }
}

}  // namespace
}  // namespace vantrel
