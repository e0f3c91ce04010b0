// How the example host's run ends from the decoder's verdicts on the listener's text and on the other text.
#include "verdicts.h"

#include <gtest/gtest.h>

#include <ostream>

namespace scene {

// Named in a failure's message, found by GoogleTest through the argument's namespace.
void PrintTo(Verdict v, std::ostream* os) {
    *os << (v == Verdict::AsExpected ? "as expected" : v == Verdict::Unexpected ? "unexpected" : "refused");
}

namespace {

// Every combination: the run succeeds only when both verdicts are as expected; the other text found (or the
// listener's missed) fails it, a refusal of either is the run's verdict, and after a refusal of the listener's
// text the other verdict (not asked for) changes nothing.
TEST(ExampleVerdicts, EndTheRunWithZeroOnlyWhenBothAreAsExpected) {
    constexpr Verdict kAs = Verdict::AsExpected, kUn = Verdict::Unexpected, kRe = Verdict::Refused;
    struct Case {
        const char* name;
        Verdict own, other, run;
        int exitCode;
    };
    const Case cases[] = {
        {"own found, other not found", kAs, kAs, kAs, 0},
        {"own found, other found too", kAs, kUn, kUn, 1},
        {"own found, other refused", kAs, kRe, kRe, 1},
        {"own missed, other not found", kUn, kAs, kUn, 1},
        {"own missed, other found", kUn, kUn, kUn, 1},
        {"own missed, other refused", kUn, kRe, kRe, 1},
        {"own refused (other not asked, given as as expected)", kRe, kAs, kRe, 1},
        {"own refused (other not asked, given as unexpected)", kRe, kUn, kRe, 1},
        {"own refused (other not asked, given as refused)", kRe, kRe, kRe, 1},
    };
    for (const Case& c : cases) {
        const Verdict run = runVerdict(c.own, c.other);
        EXPECT_EQ(run, c.run) << c.name;
        EXPECT_EQ(exitCodeOf(run), c.exitCode) << c.name;
    }
}

}  // namespace
}  // namespace scene
