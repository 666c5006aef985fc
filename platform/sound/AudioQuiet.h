// Keeps ALSA and JACK from printing what they probe on standard error while
// PortAudio starts up, and PortAudio from printing the checks of its own that
// fail ("Expression '...' failed in ..."), so that users see only our
// messages, which say the same in words. Idempotent.
#pragma once

void QuietAudioChatter();
