// Long options as getopt_long takes them: "--NAME", or any prefix of a NAME
// that no other NAME shares ("--vers" for "--version"); a NAME given whole
// is taken even where it is a prefix of another. "--NAME=VALUE" names the
// option too, for an option that takes no value to refuse it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::tools {

struct LongOption {
  enum Kind { Found, Unknown, Ambiguous } kind = Unknown;
  std::size_t index = 0;                // Found: which of the names
  bool withValue = false;               // Found: given as "--NAME=VALUE"
  std::vector<std::size_t> candidates;  // Ambiguous: the names that it begins, in their order
};

// Which of `names` (without their "--") `argument` ("--" and the rest) names.
inline LongOption MatchLongOption(std::string_view argument, std::span<const std::string_view> names) {
  std::string_view given = argument.substr(2);
  LongOption match;
  if (const std::size_t equals = given.find('='); equals != std::string_view::npos) {
    given = given.substr(0, equals);
    match.withValue = true;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == given) {
      match.kind = LongOption::Found;
      match.index = i;
      match.candidates.clear();
      return match;
    }
    if (!given.empty() && names[i].substr(0, given.size()) == given) match.candidates.push_back(i);
  }
  if (match.candidates.size() == 1) {
    match.kind = LongOption::Found;
    match.index = match.candidates.front();
    match.candidates.clear();
  } else if (match.candidates.size() > 1) {
    match.kind = LongOption::Ambiguous;
  }
  return match;
}

// What a usage error says of an option that names no one option, in
// getopt_long's words.
inline std::string LongOptionMessage(std::string_view argument, const LongOption& match,
                                     std::span<const std::string_view> names) {
  if (match.kind == LongOption::Ambiguous) {
    std::string message = "option '" + std::string(argument) + "' is ambiguous; possibilities:";
    for (const std::size_t i : match.candidates) message += " '--" + std::string(names[i]) + "'";
    return message;
  }
  if (match.kind == LongOption::Found && match.withValue)
    return "option '--" + std::string(names[match.index]) + "' doesn't allow an argument";
  return "unrecognized option '" + std::string(argument) + "'";
}

}  // namespace vantrel::tools
