#pragma once
// The vectorised FFT kernel, written once over a 4-lane vector backend (float4.h or double4.h) so that the
// single-precision and the double-precision transforms share one implementation.
//
// Scheme. A complex transform of length M = 4·m is computed as four interleaved sub-transforms of length m, one
// per vector lane (lane j holds the samples z[4t + j]), with mixed-radix (4, 2, 3, 5) Stockham passes whose
// twiddles are the same for every lane; a radix-4 combining step with per-lane twiddles then merges the four lane
// spectra. A real transform of length N runs the complex transform of length M = N/2 on the even/odd sample
// pairs and splits the result into the spectrum of the real signal.
//
// Internal spectrum order (what the forward transform leaves and the backward transform reads): planar, the M real
// parts followed by the M imaginary parts of bins 0 … M−1. For a real plan M = N/2 and the first real slot holds
// X_0 while the first imaginary slot holds X_(N/2) (both spectra values are real). Canonical order is the same data
// interleaved (re, im), so converting between the two is a pure (de)interleave.
//
// Buffers may be unaligned (every access is an unaligned vector access); aligned buffers are faster.
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>

// Small fixed-count loops (over the radix, the four lanes) must be unrolled for the passes to stay in registers;
// ask for it explicitly so that the build's optimisation level does not decide.
#if defined(__GNUC__) && !defined(__clang__)
#define TOLV_FFT_UNROLL _Pragma("GCC unroll 8")
#elif defined(__clang__)
#define TOLV_FFT_UNROLL _Pragma("unroll")
#else
#define TOLV_FFT_UNROLL
#endif

namespace tolv::util::fft::kernel {

inline constexpr int kReal = 0;
inline constexpr int kComplex = 1;
inline constexpr int kForward = 0;
inline constexpr int kBackward = 1;
inline constexpr int kMaxFactors = 13;  // ifac has 15 slots: length, count, factors
inline constexpr int kMaxN = 1 << 26;

// The plan record of both precisions. `data` is one aligned block owned by the plan: `e` (combining twiddles),
// `twiddle` (lane-pass twiddles, each value repeated in the four lanes) and, for a real plan, `split` (twiddles of
// the real split step, planar).
template <class T>
struct PlanRecord {
    using Value = T;
    int N;
    int Ncvec;     // number of 4-lane complex vectors per lane spectrum: N/8 (real), N/4 (complex)
    int ifac[15];  // ifac[0] = lane length m, ifac[1] = number of passes, then the radices in pass order
    int transform;
    T* data;
    T* e;
    T* twiddle;
    T* split;
};

// Factors m into passes of radix 4, 2, 3 and 5 (fours first: they are the cheapest per point). Returns false when
// m has another prime factor or needs more passes than the record holds.
inline bool factorize(int m, int* ifac) {
    ifac[0] = m;
    int count = 0;
    int rest = m;
    const int radices[] = {4, 2, 3, 5};
    for (int r : radices) {
        while (rest % r == 0 && rest > 1) {
            if (count == kMaxFactors) return false;
            ifac[2 + count++] = r;
            rest /= r;
            if (r == 2) break;  // at most one 2: two would have been a 4
        }
    }
    ifac[1] = count;
    return rest == 1;
}

// Lane length, or 0 when the size is not supported: a real plan needs N a multiple of 32, a complex one N a
// multiple of 16, and the quotient may have no prime factor other than 2, 3 and 5.
inline int laneLength(int N, int transform) {
    if (N <= 0 || N > kMaxN) return 0;
    if (transform == kReal) return N % 32 == 0 ? N / 8 : 0;
    if (transform == kComplex) return N % 16 == 0 ? N / 4 : 0;
    return 0;
}

// Number of T values of the plan's data block (0 when the size is not supported).
inline std::size_t tableSize(int N, int transform) {
    int ifac[15];
    const int m = laneLength(N, transform);
    if (m == 0 || !factorize(m, ifac)) return 0;
    std::size_t tw = 0;
    int ns = 1;
    for (int s = 0; s < ifac[1]; ++s) {
        const int p = ifac[2 + s];
        if (s > 0) tw += static_cast<std::size_t>(8) * (p - 1) * ns;
        ns *= p;
    }
    const std::size_t split = transform == kReal ? static_cast<std::size_t>(N) / 2 : 0;  // M/2 complex, planar
    return 6 * static_cast<std::size_t>(m) + tw + split;
}

// Fills a plan whose `data` block holds tableSize(N, transform) values. Returns false for unsupported sizes.
template <class T>
bool buildPlan(PlanRecord<T>& p, int N, int transform, T* data) {
    const int m = laneLength(N, transform);
    if (m == 0 || !factorize(m, p.ifac)) return false;
    p.N = N;
    p.Ncvec = m;
    p.transform = transform;
    p.data = data;
    p.e = data;
    p.twiddle = data + 6 * static_cast<std::size_t>(m);
    const int M = 4 * m;
    const double twoPi = 6.283185307179586476925286766559;
    // Combining twiddles W_M^(q·k), per block of four k: re and im vectors for q = 1, 2, 3.
    for (int k = 0; k < m; ++k) {
        const int i = k / 4, c = k % 4;
        for (int q = 1; q <= 3; ++q) {
            const double a = -twoPi * static_cast<double>(q) * static_cast<double>(k) / static_cast<double>(M);
            p.e[24 * i + 8 * (q - 1) + c] = static_cast<T>(std::cos(a));
            p.e[24 * i + 8 * (q - 1) + 4 + c] = static_cast<T>(std::sin(a));
        }
    }
    // Lane-pass twiddles W_(ns·p)^(r·k), k < ns, r = 1 … p−1; the first pass (ns = 1) needs none.
    T* tw = p.twiddle;
    int ns = 1;
    for (int s = 0; s < p.ifac[1]; ++s) {
        const int radix = p.ifac[2 + s];
        if (s > 0) {
            for (int k = 0; k < ns; ++k) {
                for (int r = 1; r < radix; ++r) {
                    const double a = -twoPi * static_cast<double>(r) * static_cast<double>(k) /
                                     static_cast<double>(ns * radix);
                    const T cr = static_cast<T>(std::cos(a)), ci = static_cast<T>(std::sin(a));
                    for (int l = 0; l < 4; ++l) {
                        tw[l] = cr;
                        tw[4 + l] = ci;
                    }
                    tw += 8;
                }
            }
        }
        ns *= radix;
    }
    p.split = nullptr;
    if (transform == kReal) {
        // W_N^k for k = 1 … N/4, planar: N/4 real parts, then N/4 imaginary parts.
        p.split = tw;
        const int h = N / 4;
        for (int k = 1; k <= h; ++k) {
            const double a = -twoPi * static_cast<double>(k) / static_cast<double>(N);
            p.split[k - 1] = static_cast<T>(std::cos(a));
            p.split[h + k - 1] = static_cast<T>(std::sin(a));
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Vector helpers. A lane element (one value of each of the four lane sequences) is stored as 8 T: the four real
// parts, then the four imaginary parts.

template <class B>
struct Cx {
    typename B::V r, i;
};

template <class B>
inline Cx<B> loadCx(const typename B::Real* p) {
    return {B::load(p), B::load(p + 4)};
}
template <class B>
inline void storeCx(typename B::Real* p, Cx<B> a) {
    B::store(p, a.r);
    B::store(p + 4, a.i);
}
template <class B>
inline Cx<B> add(Cx<B> a, Cx<B> b) {
    return {B::add(a.r, b.r), B::add(a.i, b.i)};
}
template <class B>
inline Cx<B> sub(Cx<B> a, Cx<B> b) {
    return {B::sub(a.r, b.r), B::sub(a.i, b.i)};
}
// a·w, or a·conj(w) for the backward direction.
template <class B, bool Conj>
inline Cx<B> mul(Cx<B> a, Cx<B> w) {
    if constexpr (Conj) {
        return {B::add(B::mul(a.r, w.r), B::mul(a.i, w.i)), B::sub(B::mul(a.i, w.r), B::mul(a.r, w.i))};
    } else {
        return {B::sub(B::mul(a.r, w.r), B::mul(a.i, w.i)), B::add(B::mul(a.r, w.i), B::mul(a.i, w.r))};
    }
}
// −i·a (forward) or +i·a (backward).
template <class B, bool Inv>
inline Cx<B> rotate(Cx<B> a) {
    if constexpr (Inv) {
        return {B::neg(a.i), a.r};
    } else {
        return {a.i, B::neg(a.r)};
    }
}
template <class B>
inline Cx<B> scale(Cx<B> a, typename B::V s) {
    return {B::mul(a.r, s), B::mul(a.i, s)};
}

// In-register DFTs of radix 2, 3, 4 and 5 (forward: e^(−2πi/p); Inv: e^(+2πi/p)).
template <class B, bool Inv>
inline void dft2(Cx<B>* a) {
    const Cx<B> t = a[1];
    a[1] = sub(a[0], t);
    a[0] = add(a[0], t);
}

template <class B, bool Inv>
inline void dft4(Cx<B>* a) {
    const Cx<B> t0 = add(a[0], a[2]), t1 = sub(a[0], a[2]);
    const Cx<B> t2 = add(a[1], a[3]), t3 = rotate<B, Inv>(sub(a[1], a[3]));
    a[0] = add(t0, t2);
    a[2] = sub(t0, t2);
    a[1] = add(t1, t3);
    a[3] = sub(t1, t3);
}

template <class B, bool Inv>
inline void dft3(Cx<B>* a) {
    using T = typename B::Real;
    const auto half = B::set1(static_cast<T>(-0.5));
    const auto s3 = B::set1(static_cast<T>(0.86602540378443864676372317075294));
    const Cx<B> t1 = add(a[1], a[2]);
    const Cx<B> t2 = rotate<B, Inv>(scale<B>(sub(a[1], a[2]), s3));
    const Cx<B> mid = add(a[0], scale<B>(t1, half));
    a[0] = add(a[0], t1);
    a[1] = add(mid, t2);
    a[2] = sub(mid, t2);
}

template <class B, bool Inv>
inline void dft5(Cx<B>* a) {
    using T = typename B::Real;
    const auto c1 = B::set1(static_cast<T>(0.30901699437494742410229341718282));
    const auto c2 = B::set1(static_cast<T>(-0.80901699437494742410229341718282));
    const auto s1 = B::set1(static_cast<T>(0.95105651629515357211643933337938));
    const auto s2 = B::set1(static_cast<T>(0.58778525229247312916870595463907));
    const Cx<B> t1 = add(a[1], a[4]), t2 = add(a[2], a[3]);
    const Cx<B> t3 = sub(a[1], a[4]), t4 = sub(a[2], a[3]);
    const Cx<B> m1 = add(a[0], add(scale<B>(t1, c1), scale<B>(t2, c2)));
    const Cx<B> m2 = add(a[0], add(scale<B>(t1, c2), scale<B>(t2, c1)));
    const Cx<B> n1 = rotate<B, Inv>(add(scale<B>(t3, s1), scale<B>(t4, s2)));
    const Cx<B> n2 = rotate<B, Inv>(sub(scale<B>(t3, s2), scale<B>(t4, s1)));
    a[0] = add(a[0], add(t1, t2));
    a[1] = add(m1, n1);
    a[4] = sub(m1, n1);
    a[2] = add(m2, n2);
    a[3] = sub(m2, n2);
}

template <class B, int P, bool Inv>
inline void dft(Cx<B>* a) {
    if constexpr (P == 2) dft2<B, Inv>(a);
    if constexpr (P == 3) dft3<B, Inv>(a);
    if constexpr (P == 4) dft4<B, Inv>(a);
    if constexpr (P == 5) dft5<B, Inv>(a);
}

// Lane element `idx` of a buffer: split (8 values: four real parts, four imaginary parts) or, when Interleaved,
// the four complex values z[4·idx … 4·idx+3] interleaved (re, im), as the caller's signal is stored.
template <class B, bool Interleaved>
inline Cx<B> loadElement(const typename B::Real* p, std::size_t idx) {
    if constexpr (Interleaved) {
        Cx<B> v;
        B::loadDeinterleave2(p + 8 * idx, v.r, v.i);
        return v;
    } else {
        return loadCx<B>(p + 8 * idx);
    }
}
template <class B, bool Interleaved>
inline void storeElement(typename B::Real* p, std::size_t idx, Cx<B> v) {
    if constexpr (Interleaved) {
        B::storeInterleave2(p + 8 * idx, v.r, v.i);
    } else {
        storeCx<B>(p + 8 * idx, v);
    }
}

// One Stockham pass of radix P over lane sequences of length n: the sub-transforms of length ns become
// sub-transforms of length ns·P. Reads `in`, writes `out` (distinct), results in natural order after the last pass.
// The first pass may read the caller's interleaved signal and the last may write it, which saves a pass each.
template <class B, int P, bool Inv, bool InIlv, bool OutIlv>
void lanePass(int n, int ns, const typename B::Real* in, typename B::Real* out, const typename B::Real* tw) {
    const int stride = n / P;
    const int blocks = stride / ns;
    Cx<B> a[P];
    if (ns == 1) {
        for (int j = 0; j < stride; ++j) {
            TOLV_FFT_UNROLL
            for (int r = 0; r < P; ++r) a[r] = loadElement<B, InIlv>(in, static_cast<std::size_t>(j + r * stride));
            dft<B, P, Inv>(a);
            TOLV_FFT_UNROLL
            for (int r = 0; r < P; ++r) storeElement<B, OutIlv>(out, static_cast<std::size_t>(j * P + r), a[r]);
        }
        return;
    }
    for (int b = 0; b < blocks; ++b) {
        const typename B::Real* w = tw;
        for (int k = 0; k < ns; ++k) {
            const int j = b * ns + k;
            a[0] = loadElement<B, InIlv>(in, static_cast<std::size_t>(j));
            TOLV_FFT_UNROLL
            for (int r = 1; r < P; ++r) {
                a[r] = mul<B, Inv>(loadElement<B, InIlv>(in, static_cast<std::size_t>(j + r * stride)), loadCx<B>(w));
                w += 8;
            }
            dft<B, P, Inv>(a);
            const std::size_t o = static_cast<std::size_t>(b) * ns * P + k;
            TOLV_FFT_UNROLL
            for (int r = 0; r < P; ++r) storeElement<B, OutIlv>(out, o + static_cast<std::size_t>(r) * ns, a[r]);
        }
    }
}

template <class B, int P, bool Inv>
void runPass(int n, int ns, const typename B::Real* in, typename B::Real* out, const typename B::Real* tw,
             bool inIlv, bool outIlv) {
    if (inIlv) {
        if (outIlv) {
            lanePass<B, P, Inv, true, true>(n, ns, in, out, tw);
        } else {
            lanePass<B, P, Inv, true, false>(n, ns, in, out, tw);
        }
    } else if (outIlv) {
        lanePass<B, P, Inv, false, true>(n, ns, in, out, tw);
    } else {
        lanePass<B, P, Inv, false, false>(n, ns, in, out, tw);
    }
}

// Runs every lane pass: the first reads `src` (interleaved when inIlv) and writes `first`, the passes then
// alternate between `first` and `second`, and the last writes interleaved when outIlv. Returns the buffer that
// holds the result (`first` when the pass count is odd).
template <class B, bool Inv>
typename B::Real* lanePasses(const PlanRecord<typename B::Real>& p, const typename B::Real* src,
                             typename B::Real* first, typename B::Real* second, bool inIlv, bool outIlv) {
    const int n = p.ifac[0], nf = p.ifac[1];
    const typename B::Real* tw = p.twiddle;
    const typename B::Real* cur = src;
    typename B::Real* dst = first;
    int ns = 1;
    for (int s = 0; s < nf; ++s) {
        const int radix = p.ifac[2 + s];
        const bool in = s == 0 && inIlv, out = s == nf - 1 && outIlv;
        switch (radix) {
            case 2: runPass<B, 2, Inv>(n, ns, cur, dst, tw, in, out); break;
            case 3: runPass<B, 3, Inv>(n, ns, cur, dst, tw, in, out); break;
            case 4: runPass<B, 4, Inv>(n, ns, cur, dst, tw, in, out); break;
            default: runPass<B, 5, Inv>(n, ns, cur, dst, tw, in, out); break;
        }
        if (s > 0) tw += 8 * static_cast<std::size_t>(radix - 1) * ns;
        ns *= radix;
        cur = dst;
        dst = dst == first ? second : first;
    }
    return const_cast<typename B::Real*>(cur);
}

// Interleaved complex samples -> lane elements (in place allowed).
template <class B>
void toLanes(int m, const typename B::Real* in, typename B::Real* out) {
    for (int t = 0; t < m; ++t) {
        typename B::V re, im;
        B::loadDeinterleave2(in + 8 * static_cast<std::size_t>(t), re, im);
        storeCx<B>(out + 8 * static_cast<std::size_t>(t), {re, im});
    }
}

// Lane spectra -> planar spectrum of length M = 4m: Z[k + q·m] = Σ_j W_M^(j·k) · W_4^(j·q) · Y_j[k].
template <class B>
void combine(const PlanRecord<typename B::Real>& p, const typename B::Real* in, typename B::Real* out) {
    const int m = p.Ncvec;
    const std::size_t M = 4 * static_cast<std::size_t>(m);
    typename B::Real* re = out;
    typename B::Real* im = out + M;
    for (int i = 0; i < m / 4; ++i) {
        const typename B::Real* y = in + 32 * static_cast<std::size_t>(i);
        const typename B::Real* e = p.e + 24 * static_cast<std::size_t>(i);
        Cx<B> a[4];
        TOLV_FFT_UNROLL
        for (int c = 0; c < 4; ++c) a[c] = loadCx<B>(y + 8 * c);
        B::transpose4(a[0].r, a[1].r, a[2].r, a[3].r);
        B::transpose4(a[0].i, a[1].i, a[2].i, a[3].i);
        TOLV_FFT_UNROLL
        for (int q = 1; q < 4; ++q) a[q] = mul<B, false>(a[q], loadCx<B>(e + 8 * (q - 1)));
        dft4<B, false>(a);
        TOLV_FFT_UNROLL
        for (int q = 0; q < 4; ++q) {
            const std::size_t o = 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(q) * m;
            B::store(re + o, a[q].r);
            B::store(im + o, a[q].i);
        }
    }
}

// Inverse of combine (unnormalised): planar spectrum -> lane inputs of the backward lane passes.
template <class B>
void uncombine(const PlanRecord<typename B::Real>& p, const typename B::Real* in, typename B::Real* out) {
    const int m = p.Ncvec;
    const std::size_t M = 4 * static_cast<std::size_t>(m);
    const typename B::Real* re = in;
    const typename B::Real* im = in + M;
    for (int i = 0; i < m / 4; ++i) {
        const typename B::Real* e = p.e + 24 * static_cast<std::size_t>(i);
        Cx<B> a[4];
        TOLV_FFT_UNROLL
        for (int q = 0; q < 4; ++q) {
            const std::size_t o = 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(q) * m;
            a[q] = {B::load(re + o), B::load(im + o)};
        }
        dft4<B, true>(a);
        TOLV_FFT_UNROLL
        for (int q = 1; q < 4; ++q) a[q] = mul<B, true>(a[q], loadCx<B>(e + 8 * (q - 1)));
        B::transpose4(a[0].r, a[1].r, a[2].r, a[3].r);
        B::transpose4(a[0].i, a[1].i, a[2].i, a[3].i);
        typename B::Real* y = out + 32 * static_cast<std::size_t>(i);
        TOLV_FFT_UNROLL
        for (int c = 0; c < 4; ++c) storeCx<B>(y + 8 * c, a[c]);
    }
}

// One step of the real split below, in place: bins k .. k+3 and M-k-3 .. M-k (k = 1 mod 4, k + 3 <= M/2) from the
// same bins of Z. Each step reads and writes only its own bins, so any subset of the steps leaves those bins as
// the whole split leaves them.
template <class B>
inline void realSplitStep(const PlanRecord<typename B::Real>& p, typename B::Real* buf, std::size_t k) {
    using T = typename B::Real;
    const std::size_t M = static_cast<std::size_t>(p.N) / 2, h = M / 2;
    T* re = buf;
    T* im = buf + M;
    const T* wr = p.split;
    const T* wi = p.split + h;
    const auto half = B::set1(static_cast<T>(0.5));
    const std::size_t mk = M - k - 3;
    const auto ar = B::load(re + k), ai = B::load(im + k);
    const auto br = B::reverse(B::load(re + mk)), bi = B::reverse(B::load(im + mk));
    const auto er = B::mul(half, B::add(ar, br)), ei = B::mul(half, B::sub(ai, bi));
    const auto orr = B::mul(half, B::add(ai, bi)), oi = B::mul(half, B::sub(br, ar));
    const auto w_r = B::load(wr + k - 1), w_i = B::load(wi + k - 1);
    const auto tr = B::sub(B::mul(w_r, orr), B::mul(w_i, oi));
    const auto ti = B::add(B::mul(w_r, oi), B::mul(w_i, orr));
    B::store(re + k, B::add(er, tr));
    B::store(im + k, B::add(ei, ti));
    B::store(re + mk, B::reverse(B::sub(er, tr)));
    B::store(im + mk, B::reverse(B::sub(ti, ei)));
}

// Real split, in place on a planar buffer: the spectrum Z of z_n = x_2n + i·x_(2n+1) (length M = N/2) becomes
// X_0 … X_(M−1) of the real signal x, with X_(N/2) in the first imaginary slot.
template <class B>
void realSplit(const PlanRecord<typename B::Real>& p, typename B::Real* buf) {
    using T = typename B::Real;
    const std::size_t M = static_cast<std::size_t>(p.N) / 2, h = M / 2;
    T* re = buf;
    T* im = buf + M;
    const T z0r = re[0], z0i = im[0];
    for (std::size_t k = 1; k + 3 <= h; k += 4) realSplitStep<B>(p, buf, k);
    re[0] = z0r + z0i;
    im[0] = z0r - z0i;
}

// Inverse of realSplit, scaled by 2 so that the backward transform returns N times the signal.
template <class B>
void realMerge(const PlanRecord<typename B::Real>& p, const typename B::Real* in, typename B::Real* out) {
    using T = typename B::Real;
    const std::size_t M = static_cast<std::size_t>(p.N) / 2, h = M / 2;
    const T* ire = in;
    const T* iim = in + M;
    T* re = out;
    T* im = out + M;
    const T* wr = p.split;
    const T* wi = p.split + h;
    const T x0 = ire[0], xh = iim[0];
    for (std::size_t k = 1; k + 3 <= h; k += 4) {
        const std::size_t mk = M - k - 3;
        const auto pr = B::load(ire + k), pi = B::load(iim + k);
        const auto qr = B::reverse(B::load(ire + mk)), qi = B::neg(B::reverse(B::load(iim + mk)));
        const auto sr = B::add(pr, qr), si = B::add(pi, qi);
        const auto dr0 = B::sub(pr, qr), di0 = B::sub(pi, qi);
        const auto w_r = B::load(wr + k - 1), w_i = B::load(wi + k - 1);
        const auto dr = B::add(B::mul(dr0, w_r), B::mul(di0, w_i));  // (dr0 + i·di0)·conj(w)
        const auto di = B::sub(B::mul(di0, w_r), B::mul(dr0, w_i));
        B::store(re + k, B::sub(sr, di));
        B::store(im + k, B::add(si, dr));
        B::store(re + mk, B::reverse(B::add(sr, di)));
        B::store(im + mk, B::reverse(B::sub(dr, si)));
    }
    re[0] = x0 + xh;
    im[0] = x0 - xh;
}

// One transform in internal order. `work` must hold as many values as `out` (N) and differ from `out`; `in` may
// equal `out` or `work`.
template <class B>
void transform(const PlanRecord<typename B::Real>& p, const typename B::Real* in, typename B::Real* out,
               typename B::Real* work, int direction) {
    using T = typename B::Real;
    assert(work != out && p.data != nullptr);
    const int m = p.Ncvec;
    const bool odd = p.ifac[1] % 2 == 1;
    if (direction == kForward) {
        // passes (the first reading the interleaved signal) -> combine into out (-> split in place);
        // the pass count's parity picks the first target so that the lane spectra end in work
        T* first = odd ? work : out;
        T* second = odd ? out : work;
        if (in != first) {
            lanePasses<B, false>(p, in, first, second, true, false);
        } else {
            toLanes<B>(m, in, second);
            lanePasses<B, false>(p, second, first, second, false, false);
        }
        combine<B>(p, work, out);
        if (p.transform == kReal) realSplit<B>(p, out);
        return;
    }
    // backward: (merge) -> uncombine -> passes, the last writing the interleaved signal into out
    const std::size_t size = 8 * static_cast<std::size_t>(m);
    T* target = odd ? work : out;  // where uncombine must write so that the passes end in out
    T* other = odd ? out : work;
    const T* src = in;
    if (p.transform == kReal) {
        realMerge<B>(p, in, other);
        src = other;
    } else if (in == target) {
        std::memcpy(other, in, sizeof(T) * size);
        src = other;
    }
    uncombine<B>(p, src, target);
    lanePasses<B, true>(p, target, other, target, false, true);
}

// internal -> canonical (forward) or canonical -> internal (backward); in and out distinct.
template <class B>
void reorder(const PlanRecord<typename B::Real>& p, const typename B::Real* in, typename B::Real* out,
             int direction) {
    assert(in != out);
    const std::size_t M = 4 * static_cast<std::size_t>(p.Ncvec);
    if (direction == kForward) {
        for (std::size_t k = 0; k < M; k += 4) B::storeInterleave2(out + 2 * k, B::load(in + k), B::load(in + M + k));
    } else {
        for (std::size_t k = 0; k < M; k += 4) {
            typename B::V re, im;
            B::loadDeinterleave2(in + 2 * k, re, im);
            B::store(out + k, re);
            B::store(out + M + k, im);
        }
    }
}

// ab += a·b·scaling bin by bin on internal-order spectra; for a real plan X_0 and X_(N/2) multiply as reals.
template <class B>
void convolveAccumulate(const PlanRecord<typename B::Real>& p, const typename B::Real* a, const typename B::Real* b,
                        typename B::Real* ab, typename B::Real scaling, bool accumulate) {
    using T = typename B::Real;
    const std::size_t M = 4 * static_cast<std::size_t>(p.Ncvec);
    const T a0 = a[0], b0 = b[0], ah = a[M], bh = b[M];
    const T ab0 = accumulate ? ab[0] : T(0), abh = accumulate ? ab[M] : T(0);
    const auto s = B::set1(scaling);
    for (std::size_t k = 0; k < M; k += 4) {
        const auto ar = B::load(a + k), ai = B::load(a + M + k);
        const auto br = B::load(b + k), bi = B::load(b + M + k);
        auto pr = B::mul(B::sub(B::mul(ar, br), B::mul(ai, bi)), s);
        auto pi = B::mul(B::add(B::mul(ai, br), B::mul(ar, bi)), s);
        if (accumulate) {
            pr = B::add(B::load(ab + k), pr);
            pi = B::add(B::load(ab + M + k), pi);
        }
        B::store(ab + k, pr);
        B::store(ab + M + k, pi);
    }
    if (p.transform == kReal) {
        ab[0] = ab0 + a0 * b0 * scaling;
        ab[M] = abh + ah * bh * scaling;
    }
}

}  // namespace tolv::util::fft::kernel
