// Designs the half-band coefficient sets of the 2x up- and down-samplers by the Remez exchange: for n taps at odd
// distances and a pass band [0, edge] (fraction of the filter's Nyquist frequency) it finds the set that minimises
// the largest deviation of sum c_j cos((2j+1)w) from 1/2 over the pass band (the half-band symmetry makes the stop
// band leakage equal to that deviation). Computed in quadruple precision: the deep classes reach 250 dB.
// The sets given by the design (those the resampler's standard attenuation selects) are written as they are.
//
// Build and run from the repository root (see README.md in this folder):
//   g++ -O2 -std=gnu++20 tools/rsmp_tables/halfband_sets.cpp -lquadmath -o /tmp/hb
//   /tmp/hb > modules/sound_tolvins_filter/resampler/halfband_sets.cpp
#include <quadmath.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Q = __float128;

struct Group {
    bool third;
    int stage;
    int base;
    std::vector<double> thresholds;
};

const Group kGroups[] = {
    {false, 0, 4, {54.5176, 66.3075, 89.5271, 105.2842, 121.0063, 136.6982, 152.3572, 183.7962, 199.4768, 215.1364}},
    {false, 1, 2, {56.6007, 83.0295, 123.4724, 152.4411, 181.2501, 209.9472}},
    {false, 2, 2, {89.0473, 130.8951, 172.3192, 213.4984}},
    {false, 3, 1, {54.4754, 113.2139, 167.1447}},
    {false, 4, 1, {66.5391, 137.3173, 203.2997}},
    {false, 5, 1, {82.4633, 161.4049}},
    {false, 6, 1, {94.5052, 185.4886}},
    {true, 0, 3, {66.3726, 90.2546, 126.5507, 150.1839, 173.7068, 197.1454}},
    {true, 1, 2, {71.0965, 115.7707, 152.1535, 188.2914}},
    {true, 2, 1, {49.4544, 103.197, 152.1195, 200.6182}},
    {true, 3, 1, {61.5357, 127.3167, 188.299}},
    {true, 4, 1, {77.4651, 151.4084}},
    {true, 5, 1, {89.5075, 175.4932}},
    {true, 6, 1, {101.549, 199.5761}},
};

struct GivenSet {
    bool third;
    int stage;
    int cls;
    std::vector<const char*> values;  // as printed, kept digit for digit
};

const GivenSet kGiven[] = {
    {false, 0, 5, {"0.62597763804021977", "-0.18216414325139055", "0.082879104876726728", "-0.038563442248249404",
                   "0.016471530499739394", "-0.0060489108881335227", "0.0017805283804140392",
                   "-0.00037533200112729561", "4.3172840558735476e-05"}},
    {false, 1, 3, {"0.60818642429088932", "-0.13981140187175697", "0.038489164054503623", "-0.0076218861797853104",
                   "0.00075772358130952392"}},
    {false, 2, 2, {"0.59896586134984675", "-0.12111680603434927", "0.024763118076458895", "-0.0026121758132212989"}},
    {true, 0, 3, {"0.61439563420546972", "-0.1536018782690525", "0.050840891345687034", "-0.014053648740561121",
                  "0.0026771286587305727", "-0.00025815816044823123"}},
    {true, 1, 2, {"0.59960155600862808", "-0.12228154335199336", "0.025433718917694709", "-0.0027537562530837154"}},
    {true, 2, 2, {"0.58643891113580415", "-0.098411593011583087", "0.011972706651483846"}},
};

double passEdge(bool third, int stage) {
    if (third) return 1.0 / (6.0 * std::ldexp(1.0, stage));
    return stage >= 6 ? 1.0 / 256.0 : std::ldexp(1.0, -(stage + 2));
}

const Q kPiQ = M_PIq;

Q errorAt(const std::vector<Q>& c, Q w) {
    Q s = 0;
    for (std::size_t j = 0; j < c.size(); ++j) s += c[j] * cosq((2 * j + 1) * w);
    return s - Q(0.5);
}

bool solve(std::vector<std::vector<Q>> a, std::vector<Q> b, std::vector<Q>& x) {
    const int n = static_cast<int>(b.size());
    for (int col = 0; col < n; ++col) {
        int piv = col;
        for (int r = col + 1; r < n; ++r)
            if (fabsq(a[r][col]) > fabsq(a[piv][col])) piv = r;
        if (a[piv][col] == 0) return false;
        std::swap(a[piv], a[col]);
        std::swap(b[piv], b[col]);
        for (int r = col + 1; r < n; ++r) {
            const Q f = a[r][col] / a[col][col];
            for (int k = col; k < n; ++k) a[r][k] -= f * a[col][k];
            b[r] -= f * b[col];
        }
    }
    x.assign(n, 0);
    for (int r = n - 1; r >= 0; --r) {
        Q s = b[r];
        for (int k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return true;
}

// Minimax set of n taps for the pass band [0, edge pi].
std::vector<Q> remez(int n, double edge) {
    const Q top = kPiQ * Q(edge);
    std::vector<Q> ext(n + 1);
    for (int i = 0; i <= n; ++i) ext[i] = top * (1 - cosq(kPiQ * i / n)) / 2;
    std::vector<Q> c(n, 0);
    const int grid = 400 * (n + 1);
    for (int iter = 0; iter < 60; ++iter) {
        std::vector<std::vector<Q>> a(n + 1, std::vector<Q>(n + 1));
        std::vector<Q> b(n + 1, Q(0.5)), x;
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; j < n; ++j) a[i][j] = cosq((2 * j + 1) * ext[i]);
            a[i][n] = (i % 2) ? -1 : 1;
        }
        if (!solve(a, b, x)) break;
        c.assign(x.begin(), x.begin() + n);
        // Local extrema of the error on a grid, refined by golden section.
        std::vector<Q> e(grid + 1);
        for (int i = 0; i <= grid; ++i) e[i] = errorAt(c, top * i / grid);
        std::vector<Q> cand;
        std::vector<Q> val;
        for (int i = 0; i <= grid; ++i) {
            const Q m = fabsq(e[i]);
            const bool l = i == 0 || m >= fabsq(e[i - 1]);
            const bool r = i == grid || m >= fabsq(e[i + 1]);
            if (!(l && r)) continue;
            Q w = top * i / grid;
            if (i > 0 && i < grid) {
                Q lo = top * (i - 1) / grid, hi = top * (i + 1) / grid;
                const Q g = (sqrtq(Q(5)) - 1) / 2;
                for (int it = 0; it < 80; ++it) {
                    const Q x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
                    if (fabsq(errorAt(c, x1)) > fabsq(errorAt(c, x2))) hi = x2; else lo = x1;
                }
                w = (lo + hi) / 2;
            }
            const Q v = errorAt(c, w);
            if (!cand.empty() && ((v > 0) == (val.back() > 0))) {
                if (fabsq(v) > fabsq(val.back())) { cand.back() = w; val.back() = v; }
                continue;
            }
            cand.push_back(w);
            val.push_back(v);
        }
        while (static_cast<int>(cand.size()) > n + 1) {
            if (fabsq(val.front()) < fabsq(val.back())) { cand.erase(cand.begin()); val.erase(val.begin()); }
            else { cand.pop_back(); val.pop_back(); }
        }
        if (static_cast<int>(cand.size()) < n + 1) break;
        Q change = 0;
        for (int i = 0; i <= n; ++i) change = fmaxq(change, fabsq(cand[i] - ext[i]));
        ext = cand;
        if (change < top * Q(1e-25)) break;
    }
    return c;
}

double leakageDb(const std::vector<Q>& c, double edge) {
    const Q top = kPiQ * Q(edge);
    Q worst = 0;
    const int grid = 20000;
    for (int i = 0; i <= grid; ++i) worst = fmaxq(worst, fabsq(errorAt(c, top * i / grid)));
    return -20.0 * std::log10(static_cast<double>(worst));
}

}  // namespace

int main() {
    std::printf("// Generated by tools/rsmp_tables/halfband_sets.cpp; do not edit by hand.\n");
    std::printf("// Half-band coefficient sets per family (plain, third), stage group and attenuation class; each set\n");
    std::printf("// holds the taps at odd distances 1, 3, 5, ... of a half-band filter whose centre tap is 1.\n");
    std::printf("#include \"resampler/halfband_sets.h\"\n\nnamespace rsmp {\nnamespace {\n\n");
    int index = 0;
    for (const Group& g : kGroups) {
        const double edge = passEdge(g.third, g.stage);
        const int classes = static_cast<int>(g.thresholds.size()) + 1;
        std::printf("// %s family, stage %d%s: pass band up to %.6g of the filter's Nyquist frequency.\n",
                    g.third ? "third" : "plain", g.stage, g.stage == 6 ? " and deeper" : "", edge);
        std::vector<double> edges;
        std::printf("const double kThresholds%d[] = {", index);
        for (std::size_t i = 0; i < g.thresholds.size(); ++i) std::printf("%s%.10g", i ? ", " : "", g.thresholds[i]);
        std::printf("};\nconst double kSets%d[] = {\n", index);
        for (int cls = 0; cls < classes; ++cls) {
            const int n = g.base + cls;
            const GivenSet* given = nullptr;
            for (const GivenSet& s : kGiven)
                if (s.third == g.third && s.stage == g.stage && s.cls == cls) given = &s;
            std::vector<Q> c;
            if (given) {
                for (const char* v : given->values) c.push_back(strtoflt128(v, nullptr));
            } else {
                c = remez(n, edge);
            }
            double used = edge;
            // Each class reaches its threshold; the last class at least the last one.
            const double target = g.thresholds[std::min(cls, classes - 2)];
            if (!given && leakageDb(c, edge) < target - 0.005) {
                // The nominal band is too wide for this class's attenuation with n taps: use the widest pass band
                // on which the minimax set still reaches it.
                double lo = 0.5 * edge, hi = edge;
                for (int it = 0; it < 30; ++it) {
                    const double mid = 0.5 * (lo + hi);
                    if (leakageDb(remez(n, mid), mid) >= target + 0.001) lo = mid; else hi = mid;
                }
                used = lo;
                c = remez(n, used);
            }
            const double reach = leakageDb(c, used);
            edges.push_back(used);
            std::printf("    // class %d, %d taps, %s, leakage %.4f dB over [0, %.6f]\n    ", cls, n,
                        given ? "given" : "minimax", reach, used);
            for (int j = 0; j < n; ++j) {
                if (given) std::printf("%s,%s", given->values[j], j + 1 < n ? " " : "\n");
                else std::printf("%.17g,%s", static_cast<double>(c[j]), j + 1 < n ? " " : "\n");
            }
            std::fprintf(stderr, "%s %d class %d n %d: %.4f dB edge %.6f (threshold %s)\n", g.third ? "third" : "plain",
                         g.stage, cls, n, reach, used, cls < classes - 1 ? std::to_string(g.thresholds[cls]).c_str() : "-");
        }
        std::printf("};\nconst double kPassEdges%d[] = {", index);
        for (std::size_t i = 0; i < edges.size(); ++i) std::printf("%s%.9g", i ? ", " : "", edges[i]);
        std::printf("};\n\n");
        ++index;
    }
    std::printf("}  // namespace\n\nconst HalfbandGroup kHalfbandGroups[2][7] = {\n");
    index = 0;
    for (int fam = 0; fam < 2; ++fam) {
        std::printf("    {\n");
        for (int s = 0; s < 7; ++s, ++index) {
            const Group& g = kGroups[index];
            std::printf("        {%d, %d, kThresholds%d, kSets%d, kPassEdges%d},\n", g.base,
                        static_cast<int>(g.thresholds.size()), index, index, index);
        }
        std::printf("    },\n");
    }
    std::printf("};\n\n}  // namespace rsmp\n");
    return 0;
}
