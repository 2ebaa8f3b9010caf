// The plug-in's own stack guard. Every function that holds an array is built
// to keep a copy of the guard below its return address and to compare it
// before it returns (-fstack-protector-strong); a copy that differs means the
// frame was overrun, and the process ends there, as /GS ends it. The guard
// is seeded once, at load, from what kernel32 tells of the moment and the
// process, before any guarded function runs.
#pragma once

namespace vantrel {

// Called first when the DLL is loaded; itself unguarded, as it changes the guard.
__attribute__((no_stack_protector)) void SeedStackGuard();

}  // namespace vantrel
