// An invariant of the reader's state, stated in code where it holds. Checked
// builds (those of the sanitizers and of the fuzzer, which define
// VANTREL_CHECKED) stop at once where one does not hold; the plug-in and the
// tool compile the condition and never run it.
#pragma once

#ifdef VANTREL_CHECKED
#define VANTREL_INVARIANT(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
#else
#define VANTREL_INVARIANT(condition) static_cast<void>(sizeof(condition))
#endif
