#pragma once
// The program's time limits (how long a child tool may run, how long a player may load) end work
// that hangs. Each is stated at its real length where it is set; this factor stretches every one
// of them where it is enforced. It stays 1 in the program. The test programs raise it, so that a
// machine busy with other work does not reach a limit that a test is not about; a test of a limit
// sets it back to 1 while it runs. Any thread.

#include <chrono>

namespace talvian::TimeLimits {

// Sets the factor (finite and ≥ 1; anything else counts as 1). A limit takes the factor of the
// moment it starts.
void setScale(double factor);
double scale();

// A limit of `seconds` (or `limit`) as it is enforced now.
double enforcedSeconds(double seconds);
std::chrono::milliseconds enforced(std::chrono::milliseconds limit);

}  // namespace talvian::TimeLimits
