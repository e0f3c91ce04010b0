// Calibrates the low-pass design's correction tables: for every class and attenuation step, the smallest
// correction value whose designed kernel reaches the step's attenuation plus the class's margin, measured over
// the whole stop band. The given anchor entries are kept as they are and set each class's margin.
//
// Build and run from the repository root (see README.md in this folder):
//   g++ -O2 -std=c++20 -ffp-contract=off -pthread -I modules/sound_tolvins_filter
//     tools/rsmp_tables/correction_tables.cpp modules/sound_tolvins_filter/resampler/fir_design.cpp -o /tmp/ct
//   /tmp/ct > modules/sound_tolvins_filter/resampler/fir_correction_tables.cpp
// An optional argument sets the number of threads (default: one per core); every entry is computed on its own by
// one thread, so the output does not depend on it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "resampler/fir_design.h"
#include "stopband.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kReferenceBand[4] = {0, 30.0, 15.0, 2.0};  // percent, per class

// Anchor entries (index -> value) per class.
const std::map<int, int> kAnchors[4] = {
    {},
    {{0, -127}, {1, -127}, {2, -125}, {3, -125}, {4, -122}, {5, -119}, {125, 50}, {126, 47}, {127, 47},
     {128, 50}, {129, 48}, {130, 46}, {131, 42}, {132, 38}, {133, 35}, {134, 31}},
    {{0, -113}, {1, -118}, {2, -122}, {3, -125}, {4, -126}, {5, -97}, {125, 68}, {126, 62}, {127, 61},
     {128, 61}, {129, 59}, {130, 59}, {131, 57}, {132, 57}, {133, 55}, {134, 52}},
    {{0, -15}, {1, -17}, {2, -20}, {3, -20}, {4, -20}, {5, -21}, {125, 95}, {126, 89}, {127, 84},
     {128, 78}, {129, 72}, {130, 66}, {131, 60}, {132, 52}, {133, 44}, {134, 37}},
};

// The attenuation that maps exactly onto index i of a class (its offset depends on the attenuation itself).
double stepAttenuation(int cls, int i) {
    const double base = rsmp::kCorrectionStartDb + i * rsmp::kCorrectionSpanDb / (rsmp::kCorrectionEntries - 1);
    for (double probe : {200.0, 100.0, 50.0}) {
        const double a = base - rsmp::firDesignOffset(cls, probe);
        if (rsmp::firDesignOffset(cls, a) == rsmp::firDesignOffset(cls, probe)) return a;
    }
    return base - rsmp::firDesignOffset(cls, base);
}

double reached(int cls, double att, int c) {
    const std::vector<double> h = rsmp::designFirKernel(0.5, kReferenceBand[cls], att, c);
    return -rsmp_tables::stopBandPeakDb(h, 0.5 * kPi);
}

int calibrate(int cls, int i, double margin) {
    // The reached attenuation is not strictly monotonic in c (the tap count moves in whole steps), so scan.
    const double att = stepAttenuation(cls, i);
    for (int c = -127; c < 127; ++c)
        if (reached(cls, att, c) >= att + margin) return c;
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned workers = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1])))
                                      : std::max(1u, std::thread::hardware_concurrency());
    int table[4][rsmp::kCorrectionEntries] = {};
    // Margin over the requested attenuation per class, fitted to the anchors: the mean margin of the low anchors
    // (indices 0-5) and of the middle anchors (125-134), linear in between and held beyond them.
    double lowMargin[4] = {}, midMargin[4] = {};
    for (int cls = 1; cls <= 3; ++cls) {
        int nl = 0, nm = 0;
        for (auto [i, c] : kAnchors[cls]) {
            const double m = reached(cls, stepAttenuation(cls, i), c) - stepAttenuation(cls, i);
            if (i < 64) { lowMargin[cls] += m; ++nl; } else { midMargin[cls] += m; ++nm; }
        }
        lowMargin[cls] /= nl;
        midMargin[cls] /= nm;
        std::fprintf(stderr, "class %d margins %.3f / %.3f dB\n", cls, lowMargin[cls], midMargin[cls]);
    }
    // Classes 1 and 2: their anchors sit well above any stop-band rule (the curve fits are coarse for short
    // kernels), so the rest of their tables follows the plain rule of a quarter decibel.
    for (int cls = 1; cls <= 2; ++cls) lowMargin[cls] = midMargin[cls] = 0.25;
    auto margin = [&](int cls, int i) {
        const double lo = 2.5, hi = 129.5;
        if (i <= lo) return lowMargin[cls];
        if (i >= hi) return midMargin[cls];
        return lowMargin[cls] + (midMargin[cls] - lowMargin[cls]) * (i - lo) / (hi - lo);
    };
    for (int cls = 1; cls <= 3; ++cls) {
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&, w, cls] {
                for (int i = static_cast<int>(w); i < rsmp::kCorrectionEntries; i += static_cast<int>(workers)) {
                    auto it = kAnchors[cls].find(i);
                    table[cls][i] = it != kAnchors[cls].end() ? it->second : calibrate(cls, i, margin(cls, i));
                }
            });
        }
        for (auto& t : pool) t.join();
        int dev = 0;
        for (auto [i, c] : kAnchors[cls]) dev = std::max(dev, std::abs(calibrate(cls, i, margin(cls, i)) - c));
        std::fprintf(stderr, "class %d: largest distance of the calibration from an anchor entry: %d\n", cls, dev);
    }

    std::printf("// Generated by tools/rsmp_tables/correction_tables.cpp; do not edit by hand.\n");
    std::printf("// Correction values of the low-pass design per class, indexed by attenuation from 49 dB in steps of\n");
    std::printf("// 176.25 / 264 dB. Margins over the requested attenuation outside the anchor entries (dB, low / middle\n");
    std::printf("// of the range): class 1 %.3f / %.3f, class 2 %.3f / %.3f, class 3 %.3f / %.3f.\n", lowMargin[1],
                midMargin[1], lowMargin[2], midMargin[2], lowMargin[3], midMargin[3]);
    std::printf("#include \"resampler/fir_correction_tables.h\"\n\nnamespace rsmp {\n\n");
    std::printf("const signed char kFirCorrectionTables[3][kCorrectionEntries] = {\n");
    for (int cls = 1; cls <= 3; ++cls) {
        std::printf("    {");
        for (int i = 0; i < rsmp::kCorrectionEntries; ++i) {
            if (i % 16 == 0) std::printf("\n        ");
            std::printf("%d,%s", table[cls][i], (i % 16 == 15 || i == rsmp::kCorrectionEntries - 1) ? "" : " ");
        }
        std::printf("\n    },\n");
    }
    std::printf("};\n\n}  // namespace rsmp\n");
    return 0;
}
