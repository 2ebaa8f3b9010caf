/*
 * One tally for the whole process, made on the first call.
 */
#include "platform/call_counts.h"

namespace vantrel::platform {

CallCounts& PlatformCalls() {
  static CallCounts counts;
  return counts;
}

}  // namespace vantrel::platform
