// Keeps ALSA and JACK from printing what they probe on standard error while
// PortAudio starts up, and PortAudio from printing the checks of its own that
// fail ("Expression '...' failed in ..."), so that users see only our
// messages, which say the same in words. ALSA's errors are not lost: the
// latest few are kept, for messages that need ALSA's own reason (a
// configuration file's line that does not parse). With ZIZOVEZ_DEBUG=1 in the
// environment every library prints its own lines as it would without us.
// Idempotent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void QuietAudioChatter();

// Where the list of ALSA's errors stands now: errors reported after it are
// those that AlsaErrorsSince returns.
std::uint64_t AlsaErrorMark();

// ALSA's error lines reported on this thread after `mark`, oldest first, each
// as ALSA words it (with the system's reason appended, as ALSA prints it).
// Only the latest few are kept: older ones may be missing.
std::vector<std::string> AlsaErrorsSince(std::uint64_t mark);
