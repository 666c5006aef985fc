/*
 * Decides whether a run can be trusted from how many of its pulses carry each flag. If not, it
 * builds one line of text for the user that names the flag most of the other pulses carry and
 * gives a hint for it. The Edge and Late hints work out a longer search window from
 * `searchFrames`, and the Inverted hint names the opposite polarity.
 */
#include "stats/Verdict.h"

#include <algorithm>
#include <cstdio>

#include "trigger/TriggerWatch.h"

namespace zizovez {

// Starts at the first flag after Ok and keeps a later flag only on a strictly larger count, so
// ties go to the earlier flag. For example, with Faint 3 and Weak 3, Faint is returned. If every
// count is zero, the flag just after Ok is returned.
PulseFlag MostCommonFlag(const FlagCounts& byFlag) {
  auto most = static_cast<std::size_t>(PulseFlag::Ok) + 1;
  for (std::size_t f = most + 1; f < byFlag.size(); ++f) {
    if (byFlag[f] > byFlag[most]) most = f;
  }
  return static_cast<PulseFlag>(most);
}

// Checks in order: an empty run, then the ok majority, then the most common other flag. Only the
// majority case sets Trusted.
RunVerdict JudgeRun(const FlagCounts& byFlag, std::int64_t searchFrames, int polarity) {
  RunVerdict verdict;
  std::int64_t total = 0;
  for (const std::int64_t n : byFlag) total += n;
  const std::int64_t ok = byFlag[static_cast<std::size_t>(PulseFlag::Ok)];
  // Caught first, so the majority test below never sees a zero total.
  if (total == 0) {
    verdict.Why = "no pulse at all: is the trigger pulse on the right input?";
    return verdict;
  }
  // At least half, and at least one: 5 ok of 10 is trusted, 4 of 10 is not.
  if (ok > 0 && 2 * ok >= total) {
    verdict.Trusted = true;
    return verdict;
  }
  // What most of the others were flagged with says what went wrong.
  const PulseFlag most = MostCommonFlag(byFlag);
  // This text prefixes every explanation at the end, e.g. "3 of 10 pulses ok: most pulses are
  // silent...".
  const std::string share = std::to_string(ok) + " of " + std::to_string(total) + " pulses ok";
  // A search long enough for a peak the present one passes over: 2.5 times
  // as long, in round fifties, at most 10 s.
  const std::int64_t wider = std::min<std::int64_t>((searchFrames * 5 / 2 + 49) / 50 * 50, 110250);
  switch (most) {
    case PulseFlag::Silent: verdict.Why = "most pulses are silent: is anything connected to the left input?"; break;
    case PulseFlag::Faint:
      verdict.Why =
          "most pulses have no clean trigger edge: is the trigger pulse on the right input, and at least "
          "1 % of full scale?";
      break;
    case PulseFlag::Inverted:
      verdict.Why =
          std::string("most trigger edges end a pulse the other way: try --polarity ") + PolarityName(-polarity);
      break;
    case PulseFlag::Weak: verdict.Why = "most pulses are weak: is the receiver's audio on the left input?"; break;
    case PulseFlag::Edge:
      // Once the search already reaches the cap, a wider window would not help, so only the
      // finding is given.
      verdict.Why = searchFrames < 110250 ? "most peaks lie on the edge of the search: if they come later than it "
                                            "reaches, try --window " +
                                                std::to_string(wider)
                                          : "most peaks lie on the edge of the search";
      break;
    case PulseFlag::Late:
      verdict.Why = searchFrames < 110250 ? "the peak lies beyond the search: try --window " + std::to_string(wider)
                                          : "the peak lies beyond the search";
      break;
    case PulseFlag::MultiPeak:
      verdict.Why = "most pulses have a second peak (an echo, or a second path): the delay is ambiguous";
      break;
    case PulseFlag::Clipped: verdict.Why = "most pulses reach full scale: turn the left input down"; break;
    case PulseFlag::Misshapen:
      verdict.Why =
          "most pulses are misshapen (speech or music, an AGC acting within the burst, interference that "
          "comes and goes): is a clean test burst on the left input?";
      break;
    case PulseFlag::Noisy: {
      char limit[32];
      // `%g` keeps the limit short, with no trailing zeros; 32 bytes holds any value this format
      // produces.
      std::snprintf(limit, sizeof limit, "%g ms", MaxDelaySdMs);
      verdict.Why = std::string(
                        "most pulses are noisy (a tone in the band, hum or noise under them): their delays "
                        "would spread by more than ") +
                    limit;
      break;
    }
    case PulseFlag::Ok: break;
  }
  verdict.Why = share + ": " + verdict.Why;
  return verdict;
}

}  // namespace zizovez
