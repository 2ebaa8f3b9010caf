// The failures that end a description request: I/O failures of the package
// reader and the conversion failure of the build time. Both are raised and
// caught at the exported entry point; none crosses it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace vantrel {

class RequestFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IoFailure : public RequestFailure {
 public:
  explicit IoFailure(std::uint32_t code);
  std::uint32_t Code() const { return code_; }

 private:
  std::uint32_t code_;
};

// "File not found", "Read beyond end of file", ..., "I/O error %d".
std::string IoFailureMessage(std::uint32_t code);

class ConversionFailure : public RequestFailure {
 public:
  explicit ConversionFailure(std::string_view text);
};

}  // namespace vantrel
