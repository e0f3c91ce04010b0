/*
 * Builds and caches the tables of the fractional-delay interpolator. An attenuation picks a class
 * from one of two tables, and the class sets the filter length and window. build fills one
 * normalised windowed-sinc row per delay position, optionally turned into second-order
 * coefficients between rows. Rational banks are reference counted and trimmed, while continuous
 * ones carry no count and live until the cache is destroyed.
 */
#include "resampler/frac_filter_bank.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "resampler/fir_design.h"

namespace rsmp {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Searched in order by reachedAttenuation, so each table must ascend in it; the third flag picks
// this table and a shorter base filter length.
const FracBankClass kThirdClasses[] = {
    {3.9888564562781847, 1.5869927184268915, 66.5701},  {4.698669403814501, 1.8086068597928262, 86.4715},
    {5.599507132933782, 1.893016336094235, 106.1195},   {6.362728780025723, 1.9945748322093975, 125.2307},
    {7.429955071142831, 1.9893400572347544, 144.3469},  {8.066771594407564, 2.092820145869991, 163.4099},
    {8.746997022628882, 2.1640279784268355, 181.0694},  {10.082343006983523, 2.089667802532192, 199.288},
    {10.922220609048951, 2.1221681162186004, 216.6865}, {21.2017743894772, 1.18567680801189, 233.9188},
};
const FracBankClass kPlainClasses[] = {
    {4.130846853458691, 1.1752580009977263, 55.5446},  {4.424152032414883, 1.8004881791443044, 81.4191},
    {5.261523228917366, 1.8133318236025469, 96.3392},  {5.943375122721617, 1.8730186391986436, 111.1315},
    {6.8308658290513815, 1.8549555110340281, 125.4653}, {7.66484582903129, 1.8565766090828464, 139.7379},
    {8.20387286643076, 1.9269521820570166, 154.0532},  {8.786515094665514, 1.9775307667441668, 168.2101},
    {9.594501788410177, 1.9718456992078597, 182.1076}, {10.516314114598524, 1.9504067820201083, 195.5668},
    {10.238246520636247, 2.1608923446870087, 209.061}, {10.9976060250714, 2.1536533525688935, 222.501},
};

void destroyList(FracFilterBank*& head) {
    while (head) {
        FracFilterBank* b = head;
        head = b->next;
        delete b;
    }
}

}  // namespace

const FracBankClass& fracBankClass(double attenuation, bool third, int* classIndex) {
    const FracBankClass* table = third ? kThirdClasses : kPlainClasses;
    const int count = third ? 10 : 12;
    int g = 0;
    while (g < count - 1 && attenuation > table[g].reachedAttenuation) ++g;
    if (classIndex) *classIndex = g;
    return table[g];
}

void FracFilterBank::build(double beta, double power) {
    int g = 0;
    fracBankClass(reachedAttenuation, third, &g);
    // Two taps more per class: class 3 of the plain table gives 8 + 6 = 14 taps.
    filterLength = (third ? 6 : 8) + 2 * g;
    stride = filterLength * coefficientsPerTap;
    const int m = positionCount;
    const int rows = m + extraRows;
    const int half = filterLength / 2;
    beta = std::clamp(beta, 1.0, 350.0);
    const double invI0 = 1.0 / besselI0(beta);

    // Raw rows i = 1 - extraRows / 2 .. m + extraRows / 2 for the fractional delay (m - i) / m.
    std::vector<double> raw(static_cast<std::size_t>(rows) * filterLength);
    for (int r = 0; r < rows; ++r) {
        // With extraRows = 8 the first raw row is i = -3, whose delay (m + 3) / m exceeds one; the
        // margin rows feed the eight-row stencil below.
        const int i = r + 1 - extraRows / 2;
        const double d = static_cast<double>(m - i) / m;
        double* t = raw.data() + static_cast<std::size_t>(r) * filterLength;
        double sum = 0.0;
        for (int k = -half; k < half; ++k) {
            const double x = k + d;
            const double wv = kaiserWindowValue(x / half, beta, invI0);
            const double w = wv > 0.0 ? std::pow(wv, power) : 0.0;
            // At x == 0 the sinc limit is one, leaving only the window value.
            const double v = x == 0.0 ? w : w * std::sin(kPi * x) / (kPi * x);
            t[k + half] = v;
            sum += v;
        }
        // Each row sums to one, so every delay passes DC unchanged.
        for (int k = 0; k < filterLength; ++k) t[k] /= sum;
    }

    table.allocate(static_cast<std::size_t>(stride) * rows);
    // With one coefficient per tap the raw rows are stored directly. The other path writes three
    // per tap (value, first- and second-order terms), so its stride must hold three.
    if (coefficientsPerTap == 1) {
        std::copy(raw.begin(), raw.end(), table.data());
        return;
    }
    // Second-order coefficients between grid rows, from eight neighbouring rows (exact for quadratics).
    constexpr double kInv76 = 0.013157894736842105;
    for (int j = 0; j <= m; ++j) {
        double* out = table.data() + static_cast<std::size_t>(j) * stride;
        for (int k = 0; k < filterLength; ++k) {
            double y[8];
            // Reads raw rows j .. j + 7, so this path needs extraRows of at least 8 for j up to m.
            for (int q = 0; q < 8; ++q) y[q] = raw[static_cast<std::size_t>(j + q) * filterLength + k];
            // Table row j takes its value from raw row j + 3, the fourth of the eight.
            out[k] = y[3];
            out[filterLength + k] = (3 * (y[6] - y[0]) + 16 * (y[1] - y[5]) + 61 * (y[4] - y[2])) * kInv76;
            out[2 * filterLength + k] =
                (6 * y[0] + 10 * y[6] + 106 * (y[2] + y[4]) - 29 * (y[1] + y[5]) - 167 * y[3] - 3 * y[7]) * kInv76;
        }
    }
}

FracFilterBankCache::~FracFilterBankCache() {
    destroyList(rational_);
    destroyList(continuous_);
}

FracFilterBank* FracFilterBankCache::acquire(int positionCount, int coefficientsPerTap, int extraRows,
                                             double attenuation, bool third, bool continuous) {
    const FracBankClass& cls = fracBankClass(attenuation, third);
    const double reached = cls.reachedAttenuation;
    // Continuous banks derive their position count from the reached attenuation, overriding the
    // argument: 55.5446 dB gives ceil(6.4^1.111) = ceil(7.86) = 8.
    if (continuous) positionCount = static_cast<int>(std::ceil(std::pow(6.4, reached / 50.0)));
    CriticalSectionGuard guard(lock_);
    FracFilterBank*& head = continuous ? continuous_ : rational_;
    FracFilterBank* prev = nullptr;
    for (FracFilterBank* b = head; b; prev = b, b = b->next) {
        if (b->positionCount == positionCount && b->coefficientsPerTap == coefficientsPerTap &&
            b->extraRows == extraRows && b->third == third && b->reachedAttenuation == reached) {
            if (!continuous) ++b->refCount;
            if (prev) {
                prev->next = b->next;
                b->next = head;
                head = b;
            }
            return b;
        }
    }
    // Built under the lock; if build throws, the unique_ptr frees the bank and the lists stay
    // unchanged.
    auto bank = std::unique_ptr<FracFilterBank>(new FracFilterBank);
    bank->positionCount = positionCount;
    bank->coefficientsPerTap = coefficientsPerTap;
    bank->extraRows = extraRows;
    bank->reachedAttenuation = reached;
    bank->third = third;
    bank->continuous = continuous;
    bank->refCount = continuous ? 0 : 1;
    bank->build(cls.kaiserBeta, cls.windowPower);
    // prev is the tail. Once rationalCount_ reaches kTrimThreshold, the least recently used
    // rational bank is freed if unused, else moved to the head.
    if (!continuous && rationalCount_ >= kTrimThreshold && prev) {
        FracFilterBank* before = nullptr;
        for (FracFilterBank* b = head; b != prev; b = b->next) before = b;
        if (before) before->next = nullptr; else head = nullptr;
        if (prev->refCount == 0) {
            delete prev;
            --rationalCount_;
        } else {
            prev->next = head;
            head = prev;
        }
    }
    bank->next = head;
    head = bank.release();
    if (!continuous) ++rationalCount_;
    return head;
}

void FracFilterBankCache::release(FracFilterBank* bank) {
    // Continuous banks carry no reference count, so releasing them does nothing.
    if (bank == nullptr || bank->continuous) return;
    CriticalSectionGuard guard(lock_);
    if (bank->refCount > 0) --bank->refCount;
}

}  // namespace rsmp
