/*
 * Pace compares audio time since the anchor, frames past AnchorFrames divided by Rate, with clock
 * time since the anchor, and returns the hold. Before the backlog settles it allows BacklogSpeed
 * times the rate. Afterwards it holds audio more than half a second ahead and moves the anchor
 * every two seconds.
 */
#include "platform/sound/SourcePacer.h"

#include <algorithm>

SourcePacer::Clock::duration SourcePacer::Pace(Clock::time_point now, std::int64_t frames) {
  using std::chrono::duration;
  if (Delivered == 0) Anchor = Window = now;
  Delivered += frames;
  const double audio = static_cast<double>(Delivered - AnchorFrames) / Rate;
  const double elapsed = duration<double>(now - Anchor).count();
  double hold = 0.0;
  if (!Settled) {
    if (audio - elapsed > BacklogSeconds) Free = true;
    // Held to BacklogSpeed times the rate, and to BacklogSeconds ahead.
    const double allowed = std::min(BacklogSpeed * elapsed, elapsed + BacklogSeconds);
    // For example, at 1 s elapsed with 6 s of audio: allowed is min(4, 9) = 4, so the hold is
    // max(1.5, -2) - 1 = 0.5 s.
    if (audio > allowed) hold = std::max(audio / BacklogSpeed, audio - BacklogSeconds) - elapsed;
    const double window = duration<double>(now - Window).count();
    if (window >= 0.5) {
      const bool keepsTime = static_cast<double>(Delivered - WindowFrames) / Rate <= 1.1 * window;
      Window = now;
      WindowFrames = Delivered;
      if (keepsTime || elapsed >= StartSeconds) {
        Settled = true;
        Anchor = now + std::chrono::duration_cast<Clock::duration>(duration<double>(hold));
        AnchorFrames = Delivered;
      }
    }
  } else {
    const double ahead = audio - elapsed;
    if (ahead > 0.5) {
      Free = true;
      // The hold brings the audio back to a quarter second ahead.
      hold = ahead - 0.25;
    }
    if (now - Anchor > std::chrono::seconds(2)) {
      Anchor = now + std::chrono::duration_cast<Clock::duration>(duration<double>(hold));
      AnchorFrames = Delivered;
    }
  }
  return std::chrono::duration_cast<Clock::duration>(duration<double>(hold));
}
