// Whether a run frees its scene model when it ends. The program makes one run and
// ends: the system then takes its whole memory back at once, so destroying the scene
// object by object first (about a tenth of a run on a scene of many nodes) changes
// nothing anyone sees. Tests and benchmarks make many runs in one process and count
// the managers alive between them, so a run frees unless the program's main says the
// process ends after it.
#pragma once

namespace diviva
{
class DezManager;
} // namespace diviva

namespace scenebridge
{

/// True in a build with the address sanitizer (GCC or clang), whose leak check at exit
/// must keep seeing every run free what it made.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif

/// Says whether the process ends right after the run in progress; false until said.
void set_process_ends_after_run(bool ends);
/// True when a run may leave its scene model and records to the system: the process
/// ends after it, and the build has no address sanitizer (whose leak check would then
/// report the whole scene and hide a real leak).
bool leave_memory_at_exit();
/// Destroys the manager with everything it holds, unless leave_memory_at_exit(). The
/// run's output must be closed and published first.
void destroy_unless_exiting(diviva::DezManager* manager);

} // namespace scenebridge
