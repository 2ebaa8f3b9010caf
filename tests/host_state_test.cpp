// The plug-in runs on the host's threads, in whatever state the host keeps
// them: any x87 precision, rounding and exception masks, and stacks aligned
// to 4 bytes only. Its answers must not depend on that state, and it must
// leave the state as it found it.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "loaded_plugin.h"
#include "test_support.h"
#include "tools/x87_state.h"

namespace vantrel {
namespace {

using test::Answer;
using test::RecordingHost;

class HostStateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin_.Module(), nullptr);
    describe_ = plugin_.Export<test::DescribeProc>("ImportDesc_SameFileEx");
    moduleInfo_ = plugin_.Export<decltype(&ModuleInfoEx)>("ModuleInfoEx");
    registerPlugins_ = plugin_.Export<decltype(&RegisterDescPlugins)>("RegisterDescPlugins");
    command_ = plugin_.Command();
    ASSERT_NE(command_, nullptr);
    // Build times whose dates single precision or another rounding got
    // wrong by minutes, a package that fails its conversion (an exception
    // thrown and caught inside) and one cut short (a failed read).
    for (const std::uint32_t time : {1083146523u, 0u, 4102444799u, 0xFFFFFFFFu, 2147483647u, 86399u}) {
      HeaderBuilder main;
      main.String(kTagName, "n").Int32(kTagBuildTime, time).String(kTagDescription, std::string(3000, 'd'));
      packages_.push_back(folder_.Write(std::to_string(time) + ".rpm", Package(main)));
    }
    HeaderBuilder noNumber;
    noNumber.String(kTagBuildTime, "yesterday");
    packages_.push_back(folder_.Write("no-number.rpm", Package(noNumber)));
    Bytes cut = Package(HeaderBuilder().String(kTagName, "n").String(kTagDescription, std::string(100, 'd')));
    cut.resize(cut.size() - 120);
    packages_.push_back(folder_.Write("cut.rpm", cut));
  }

  Answer Describe(const std::string& path) { return test::Describe(describe_, path); }

  test::LoadedPlugin plugin_;
  TempFolder folder_;
  std::vector<std::string> packages_;
  test::DescribeProc describe_ = nullptr;
  decltype(&ModuleInfoEx) moduleInfo_ = nullptr;
  decltype(&RegisterDescPlugins) registerPlugins_ = nullptr;
  PluginCommandProc command_ = nullptr;
};

// What one call under a given control word did to the unit's state.
struct FpuAfterCall {
  std::uint16_t control;
  std::uint16_t raised;
};

template <typename Call>
FpuAfterCall UnderControlWord(std::uint16_t control, Call call) {
  const std::uint16_t own = x87::ControlWord();
  x87::SetControlWord(control);
  call();
  const FpuAfterCall after{x87::ControlWord(), static_cast<std::uint16_t>(x87::StatusWord() & x87::kRaisedExceptions)};
  x87::SetControlWord(own);
  return after;
}

TEST_F(HostStateTest, AnswersAndFpuStateDoNotDependOnTheHostsControlWord) {
  // Windows' default (double precision, all masked) gives the reference.
  std::vector<Answer> reference;
  UnderControlWord(0x027F, [&] {
    for (const std::string& path : packages_) reference.push_back(Describe(path));
  });
  ASSERT_NE(reference[0].text.find("Build Date: Wed 28 Apr 2004 10:02:03"), std::string::npos) << reference[0].text;
  ASSERT_NE(reference[2].text.find("Build Date: Thu 31 Dec 2099 11:59:59"), std::string::npos) << reference[2].text;
  EXPECT_EQ(reference[6].result, kRequestFailed);
  EXPECT_EQ(reference[7].result, kRequestFailed);

  // Extended, double and single precision; each rounding mode; exceptions
  // masked or not (0x1372 and 0x0360 unmask invalid, zero divide, overflow
  // and more, so any of them raised inside would trap here).
  for (const std::uint16_t control :
       std::initializer_list<std::uint16_t>{0x037F, 0x027F, 0x1372, 0x007F, 0x0C7F, 0x0F7F, 0x047F, 0x087F, 0x0360}) {
    SCOPED_TRACE(testing::Message() << "control word 0x" << std::hex << control);
    for (std::size_t i = 0; i < packages_.size(); ++i) {
      Answer answer;
      const FpuAfterCall after = UnderControlWord(control, [&] { answer = Describe(packages_[i]); });
      EXPECT_EQ(answer, reference[i]) << packages_[i];
      EXPECT_EQ(after.control, control);
      EXPECT_EQ(after.raised, 0) << "floating-point exception flags raised";
    }
    char name[64], author[64], version[64];
    ModuleInfoRec record{name, author, version};
    for (const auto& call : std::vector<std::function<void()>>{[&] { moduleInfo_(&record); },
                                                               [&] { registerPlugins_(RecordingHost::Register); },
                                                               [&] { command_(0, nullptr, 1); }}) {
      const FpuAfterCall after = UnderControlWord(control, call);
      EXPECT_EQ(after.control, control);
      EXPECT_EQ(after.raised, 0);
    }
    EXPECT_STREQ(name, "Linux RPM Description");
  }
}

// Loading and unloading run the plug-in's own start and end code, on the
// host's thread as well.
TEST(HostStateLoad, LoadAndUnloadLeaveTheControlWordAndRaiseNothing) {
  ASSERT_EQ(GetModuleHandleA("Vantrel.dll"), nullptr);
  for (const std::uint16_t control : std::initializer_list<std::uint16_t>{0x007F, 0x0C7F, 0x0360, 0x1372}) {
    bool loaded = false;
    const FpuAfterCall after = UnderControlWord(control, [&] {
      const test::LoadedPlugin plugin;
      loaded = plugin.Module() != nullptr;
    });
    EXPECT_TRUE(loaded);
    EXPECT_EQ(after.control, control);
    EXPECT_EQ(after.raised, 0);
  }
}

#if defined(__i386__)
TEST_F(HostStateTest, EveryExportWorksOnAStackAlignedToFourBytes) {
  using test::CallOnStack;
  using test::Slot;
  std::vector<Answer> reference;
  for (const std::string& path : packages_) reference.push_back(Describe(path));
  const auto address = [this](const char* name) { return plugin_.Export<const void*>(name); };
  for (const std::uint32_t misalignment : {4u, 8u, 12u, 0u}) {
    SCOPED_TRACE(testing::Message() << "stack pointer at " << misalignment << " modulo 16");
    for (std::size_t i = 0; i < packages_.size(); ++i) {
      std::vector<char> buffer(32767, 'x');
      DescRequest request{packages_[i].c_str(), buffer.data(), 0, 0};
      const auto call = CallOnStack(address("ImportDesc_SameFileEx"), {0, Slot(&request)}, misalignment);
      EXPECT_EQ((Answer{static_cast<std::int32_t>(call.result), buffer.data()}), reference[i]) << packages_[i];
      EXPECT_EQ(call.stackChange, 0);
    }
    char name[64] = {}, author[64] = {}, version[64] = {};
    ModuleInfoRec record{name, author, version};
    EXPECT_EQ(CallOnStack(address("ModuleInfoEx"), {Slot(&record)}, misalignment).stackChange, 0);
    EXPECT_STREQ(name, "Linux RPM Description");
    EXPECT_STREQ(version, "1.0");
    RecordingHost::calls.clear();
    RecordingHost::answer = 7;
    const auto registration = CallOnStack(address("RegisterDescPlugins"),
                                          {Slot(reinterpret_cast<void*>(&RecordingHost::Register))}, misalignment);
    RecordingHost::answer = 1;
    EXPECT_EQ(registration.result, 7u);
    ASSERT_EQ(RecordingHost::calls.size(), 1u);
    EXPECT_STREQ(RecordingHost::calls[0].mask, "*.RPM");
    EXPECT_EQ(CallOnStack(reinterpret_cast<const void*>(command_), {0, 0, 1}, misalignment).stackChange, 0);
  }
}
#endif

}  // namespace
}  // namespace vantrel
