#include "tools/long_options.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace vantrel::tools {
namespace {

// Options that share beginnings, as the tool's own two do not: what each
// argument names, or the usage error that getopt_long gives for it.
TEST(LongOptions, TakeWhatGetoptLongTakes) {
  constexpr std::array<std::string_view, 4> kNames = {"help", "hidden", "verbose", "version"};
  const struct {
    std::string_view argument;
    std::string found;  // the option named, or the message of the usage error
  } cases[] = {
      {"--help", "help"},
      {"--hel", "help"},
      {"--hi", "hidden"},
      {"--verb", "verbose"},
      {"--vers", "version"},
      {"--version", "version"},
      {"--h", "option '--h' is ambiguous; possibilities: '--help' '--hidden'"},
      {"--ver", "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
      {"--ver=1", "option '--ver=1' is ambiguous; possibilities: '--verbose' '--version'"},
      {"--vers=1", "option '--version' doesn't allow an argument"},
      {"--versions", "unrecognized option '--versions'"},
      {"--x", "unrecognized option '--x'"},
      {"---help", "unrecognized option '---help'"},
  };
  for (const auto& c : cases) {
    const LongOption option = MatchLongOption(c.argument, kNames);
    const std::string got = option.kind == LongOption::Found && !option.withValue
                                ? std::string(kNames[option.index])
                                : LongOptionMessage(c.argument, option, kNames);
    EXPECT_EQ(got, c.found) << c.argument;
  }
}

// A name given whole is taken even where it begins another.
TEST(LongOptions, AWholeNameIsTakenBeforeTheLongerOnes) {
  constexpr std::array<std::string_view, 2> kNames = {"verbose-log", "verbose"};
  const LongOption option = MatchLongOption("--verbose", kNames);
  EXPECT_EQ(option.kind, LongOption::Found);
  EXPECT_EQ(option.index, 1u);
}

}  // namespace
}  // namespace vantrel::tools
