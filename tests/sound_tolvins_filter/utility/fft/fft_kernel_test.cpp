// The transform kernel on every vector backend of this machine, in single and double precision, against naive
// double-precision DFTs.
#include "utility/fft/fft_kernel.h"

#include <gtest/gtest.h>

#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "fft_reference.h"
#include "simd_backends.h"

namespace tolv::util::fft::kernel {
namespace {

using test::cd;

// Joins two gtest type lists so that one typed suite runs every single- and double-precision
// backend.
template <class... A>
struct Concat;
template <class... A, class... Bs>
struct Concat<::testing::Types<A...>, ::testing::Types<Bs...>> {
    using type = ::testing::Types<A..., Bs...>;
};
using AllBackends = Concat<test::SimdBackends, test::DoubleBackends>::type;

// Besides powers of two, 96 = 32·3, 160 = 32·5, 480 = 32·15 and 3840 = 256·15 bring in factors 3
// and 5.
const int kSizes[] = {32, 64, 96, 160, 480, 1024, 2048, 3840};

// A signal and its naive spectrum, computed once per size and kind and shared by every backend.
struct Reference {
    // For the real kind, every imaginary part is zero.
    std::vector<cd> signal;
    // The full naive DFT with sign −1, against which the forward transform is checked.
    std::vector<cd> spectrum;
};
// Entries are keyed by (n, kind), and std::map insertion never moves existing nodes, so returned
// references stay valid. The seeds depend only on n, so both kinds at one size share the same real
// parts.
const Reference& reference(int n, int kind) {
    static std::map<std::pair<int, int>, Reference> cache;
    auto it = cache.find({n, kind});
    if (it != cache.end()) return it->second;
    Reference r;
    const std::vector<double> re = test::randomSignal(n, 1000u + n), im = test::randomSignal(n, 2000u + n);
    r.signal.resize(n);
    for (int i = 0; i < n; ++i) r.signal[i] = cd(re[i], kind == kComplex ? im[i] : 0.0);
    r.spectrum = test::naiveDft(r.signal, -1);
    return cache.emplace(std::make_pair(n, kind), std::move(r)).first->second;
}

template <class B>
class FftKernelTest : public ::testing::Test {
protected:
    using T = typename B::Real;
    // Float backends get 1e-5, double backends 1e-12.
    static constexpr double kTolerance = sizeof(T) == 4 ? 1e-5 : 1e-12;

    struct Plan {
        PlanRecord<T> rec{};
        std::vector<T> data;
        int values = 0;  // floats per signal
    };
    static Plan makePlan(int n, int kind) {
        Plan p;
        // tableSize gives the number of T values the plan needs; it returns 0 for a refused size.
        p.data.resize(tableSize(n, kind));
        // EXPECT rather than ASSERT, since a failure here inside a helper would not stop the
        // calling test anyway.
        EXPECT_TRUE(buildPlan<T>(p.rec, n, kind, p.data.data()));
        // Floats per signal: N for real, 2N for interleaved complex.
        p.values = kind == kReal ? n : 2 * n;
        return p;
    }
    // Signal as the transform reads it: real samples, or interleaved complex values.
    static std::vector<T> packSignal(const std::vector<cd>& x, int kind) {
        std::vector<T> v;
        for (const cd& c : x) {
            v.push_back(static_cast<T>(c.real()));
            if (kind == kComplex) v.push_back(static_cast<T>(c.imag()));
        }
        return v;
    }
    // Canonical order of a spectrum: real plans X_0, X_(N/2), X_1 … X_(N/2−1); complex plans all bins.
    static std::vector<T> packCanonical(const std::vector<cd>& X, int kind) {
        const std::size_t n = X.size();
        std::vector<T> v;
        if (kind == kReal) {
            // For a real signal, X_0 and X_(N/2) are both real and share the first pair. At N = 32
            // that gives 2 + 2·15 = 32 floats, the same count as the signal.
            v = {static_cast<T>(X[0].real()), static_cast<T>(X[n / 2].real())};
            for (std::size_t k = 1; k < n / 2; ++k) {
                v.push_back(static_cast<T>(X[k].real()));
                v.push_back(static_cast<T>(X[k].imag()));
            }
        } else {
            for (const cd& c : X) {
                v.push_back(static_cast<T>(c.real()));
                v.push_back(static_cast<T>(c.imag()));
            }
        }
        return v;
    }
    // Canonical order back to the bins it holds (real plans: X_0 … X_(N/2)).
    static std::vector<cd> unpackCanonical(const std::vector<T>& v, int kind) {
        std::vector<cd> X;
        if (kind == kReal) {
            const std::size_t n = v.size();
            X.push_back(cd(v[0], 0));
            for (std::size_t k = 1; k < n / 2; ++k) X.push_back(cd(v[2 * k], v[2 * k + 1]));
            // X_(N/2) goes last, so the result holds bins 0 … N/2 in order and can be compared
            // with the start of the full spectrum.
            X.push_back(cd(v[1], 0));
        } else {
            for (std::size_t k = 0; k < v.size(); k += 2) X.push_back(cd(v[k], v[k + 1]));
        }
        return X;
    }
    static std::vector<cd> unpackSignal(const std::vector<T>& v, int kind) {
        std::vector<cd> x;
        if (kind == kReal) {
            for (T s : v) x.push_back(cd(s, 0));
        } else {
            for (std::size_t k = 0; k < v.size(); k += 2) x.push_back(cd(v[k], v[k + 1]));
        }
        return x;
    }
};
TYPED_TEST_SUITE(FftKernelTest, AllBackends, test::SimdBackendName);

TYPED_TEST(FftKernelTest, ForwardTransformMatchesTheNaiveDft) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    for (int kind : {kReal, kComplex}) {
        for (int n : kSizes) {
            SCOPED_TRACE(testing::Message() << "N = " << n << (kind == kReal ? " real" : " complex"));
            const Reference& ref = reference(n, kind);
            auto plan = Fx::makePlan(n, kind);
            const std::vector<T> in = Fx::packSignal(ref.signal, kind);
            std::vector<T> internal(plan.values), work(plan.values), canonical(plan.values);
            // transform leaves bins in the kernel's internal order; reorder maps them to canonical
            // order before comparison.
            transform<TypeParam>(plan.rec, in.data(), internal.data(), work.data(), kForward);
            reorder<TypeParam>(plan.rec, internal.data(), canonical.data(), kForward);
            const std::vector<cd> got = Fx::unpackCanonical(canonical, kind);
            // A real plan yields only bins 0 … N/2, since the others are conjugates of these for a
            // real signal.
            const std::vector<cd> want(ref.spectrum.begin(), ref.spectrum.begin() + got.size());
            EXPECT_LT(test::relativeError(got, want), Fx::kTolerance);
        }
    }
}

TYPED_TEST(FftKernelTest, BackwardTransformMatchesTheNaiveInverseAndRestoresNTimesTheSignal) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    for (int kind : {kReal, kComplex}) {
        for (int n : kSizes) {
            SCOPED_TRACE(testing::Message() << "N = " << n << (kind == kReal ? " real" : " complex"));
            const Reference& ref = reference(n, kind);
            auto plan = Fx::makePlan(n, kind);
            const std::vector<T> canonical = Fx::packCanonical(ref.spectrum, kind);
            std::vector<T> internal(plan.values), work(plan.values), out(plan.values);
            reorder<TypeParam>(plan.rec, canonical.data(), internal.data(), kBackward);
            transform<TypeParam>(plan.rec, internal.data(), out.data(), work.data(), kBackward);
            std::vector<cd> want = ref.signal;
            // The backward transform does not normalize, so a round trip returns N times the
            // signal.
            for (cd& c : want) c *= n;
            EXPECT_LT(test::relativeError(Fx::unpackSignal(out, kind), want), Fx::kTolerance);

            // forward then backward of the backend's own spectrum
            const std::vector<T> in = Fx::packSignal(ref.signal, kind);
            // No reorder between these calls: the backward transform reads the forward result's
            // internal order directly.
            transform<TypeParam>(plan.rec, in.data(), internal.data(), work.data(), kForward);
            transform<TypeParam>(plan.rec, internal.data(), out.data(), work.data(), kBackward);
            EXPECT_LT(test::relativeError(Fx::unpackSignal(out, kind), want), Fx::kTolerance);
        }
    }
}

TYPED_TEST(FftKernelTest, InPlaceTransformsEqualOutOfPlaceOnesBitForBit) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    for (int kind : {kReal, kComplex}) {
        for (int n : {32, 96, 160, 1024}) {  // odd and even pass counts
            SCOPED_TRACE(testing::Message() << "N = " << n << (kind == kReal ? " real" : " complex"));
            auto plan = Fx::makePlan(n, kind);
            const std::vector<T> in = Fx::packSignal(reference(n, kind).signal, kind);
            std::vector<T> out(plan.values), work(plan.values), inplace = in;
            for (int dir : {kForward, kBackward}) {
                // A copy, because on the backward pass the input is out, which the next call
                // overwrites.
                const std::vector<T> src = dir == kForward ? in : out;
                transform<TypeParam>(plan.rec, src.data(), out.data(), work.data(), dir);
                transform<TypeParam>(plan.rec, inplace.data(), inplace.data(), work.data(), dir);
                EXPECT_EQ(inplace, out) << "direction " << dir;
                std::vector<T> inWork = src, out2(plan.values);
                // Passing the input as the work area checks that the kernel still reads it
                // correctly while using it as scratch.
                transform<TypeParam>(plan.rec, inWork.data(), out2.data(), inWork.data(), dir);
                EXPECT_EQ(out2, out) << "input used as the work area, direction " << dir;
            }
        }
    }
}

TYPED_TEST(FftKernelTest, SpectrumProductGivesTheDirectCircularConvolution) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    for (int kind : {kReal, kComplex}) {
        for (int n : {32, 96, 480, 2048}) {
            SCOPED_TRACE(testing::Message() << "N = " << n << (kind == kReal ? " real" : " complex"));
            auto plan = Fx::makePlan(n, kind);
            const std::vector<cd>& a = reference(n, kind).signal;
            std::vector<cd> b(n);
            const std::vector<double> br = test::randomSignal(n, 7), bi = test::randomSignal(n, 8);
            for (int i = 0; i < n; ++i) b[i] = cd(br[i], kind == kComplex ? bi[i] : 0.0);
            std::vector<cd> want(n);
            // Direct O(N²) circular convolution with indices wrapped mod n: the reference for the
            // spectrum product.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) want[(i + j) % n] += a[i] * b[j];

            const std::vector<T> ta = Fx::packSignal(a, kind), tb = Fx::packSignal(b, kind);
            std::vector<T> fa(plan.values), fb(plan.values), work(plan.values), out(plan.values);
            // Zeroed because convolveAccumulate adds into prod.
            std::vector<T> prod(plan.values, T(0));
            transform<TypeParam>(plan.rec, ta.data(), fa.data(), work.data(), kForward);
            transform<TypeParam>(plan.rec, tb.data(), fb.data(), work.data(), kForward);
            // The 1/N factor cancels the factor N that the unnormalized backward transform brings.
            convolveAccumulate<TypeParam>(plan.rec, fa.data(), fb.data(), prod.data(), T(1) / T(n), true);
            transform<TypeParam>(plan.rec, prod.data(), out.data(), work.data(), kBackward);
            EXPECT_LT(test::relativeError(Fx::unpackSignal(out, kind), want), Fx::kTolerance);
        }
    }
}

// The engine and the decoder library run different backends on the same frames: their spectra must agree exactly.
TYPED_TEST(FftKernelTest, EveryBackendComputesBitForBitWhatTheScalarBackendComputes) {
    using Fx = TestFixture;
    using T = typename Fx::T;
    using Scalar = std::conditional_t<sizeof(T) == 4, simd::Scalar, simd::Scalar4d>;
    // The scalar backend is chosen by the width of T, and one plan record serves both backends, so
    // the record cannot depend on the backend.
    for (int kind : {kReal, kComplex}) {
        for (int n : {96, 160, 1024}) {
            auto plan = Fx::makePlan(n, kind);
            const std::vector<T> in = Fx::packSignal(reference(n, kind).signal, kind);
            std::vector<T> work(plan.values), mine(plan.values), scalar(plan.values);
            for (int dir : {kForward, kBackward}) {
                transform<TypeParam>(plan.rec, in.data(), mine.data(), work.data(), dir);
                transform<Scalar>(plan.rec, in.data(), scalar.data(), work.data(), dir);
                EXPECT_EQ(mine, scalar) << "N = " << n << " kind " << kind << " direction " << dir;
            }
        }
    }
}

TEST(FftKernelSizes, OnlyMultiplesOfTheMinimumWithFactorsTwoThreeAndFiveGetAPlan) {
    struct Case {
        int n, kind;
        bool accepted;
    };
    // Real plans need a multiple of 32, complex plans a multiple of 16, with no prime factor above
    // 5. So 48 is refused as real but accepted as complex, 224 = 32·7 and 112 = 16·7 are refused,
    // and 7 is not a transform kind.
    const Case cases[] = {
        {32, kReal, true},     {96, kReal, true},      {160, kReal, true},      {3840, kReal, true},
        {1 << 16, kReal, true}, {0, kReal, false},     {-32, kReal, false},     {16, kReal, false},
        {40, kReal, false},    {48, kReal, false},     {224, kReal, false},     {32 * 49, kReal, false},
        {16, kComplex, true},  {48, kComplex, true},   {80, kComplex, true},    {8, kComplex, false},
        {24, kComplex, false}, {112, kComplex, false}, {32, 7, false},
    };
    for (const Case& c : cases) {
        // A table size of 0 marks a refused size.
        EXPECT_EQ(tableSize(c.n, c.kind) != 0, c.accepted) << "N = " << c.n << " kind " << c.kind;
    }
}

}  // namespace
}  // namespace tolv::util::fft::kernel
