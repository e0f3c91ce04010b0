#pragma once
// The verdicts of the decoder on the example's recording: on the listener's text, which the recording carries, and
// on another text, which it does not. The run succeeds only when the first is found and the second is not.
namespace scene {

// The decoder's answer on one text, against what the recording carries: found exactly when it carries the text,
// found or missed the other way round, or not searched (the decoder refused the recording and printed why).
enum class Verdict { AsExpected, Unexpected, Refused };

// The run's verdict from the one on the listener's text (`own`) and the one on the other text: refused when the
// decoder refused either (after refusing the listener's text it is not asked about the other, so `other` then does
// not count), as expected only when both are. A run is as good as its worse verdict: finding the other text makes
// it fail as surely as missing its own.
constexpr Verdict runVerdict(Verdict own, Verdict other) {
    if (own == Verdict::Refused || other == Verdict::Refused) return Verdict::Refused;
    return own == Verdict::AsExpected && other == Verdict::AsExpected ? Verdict::AsExpected : Verdict::Unexpected;
}

// The exit code of a run whose recording the decoder was asked about: 0 only when the run's verdict is as expected.
constexpr int exitCodeOf(Verdict run) { return run == Verdict::AsExpected ? 0 : 1; }

}  // namespace scene
