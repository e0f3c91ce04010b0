// Cost of one coverage measurement per calculator (one occluder, one source, one block), and of the image-source
// model, on a scene where every calculator has to do its full work.
#include <benchmark/benchmark.h>

#include "utility/geo/box_shape.h"
#include "utility/geo/box_type_ratio.h"
#include "utility/geo/cylinder_type_ratio.h"
#include "utility/geo/prepared_ray_ratio.h"
#include "utility/geo/ray_type_ratio.h"
#include "utility/geo/sphere_type_ratio.h"
#include "utility/rvb/ism.h"

namespace {

using namespace tolv::util::geo;

constexpr Vector3 kSrc{1.0f, 0.5f, 12.0f};
constexpr Vector3 kLis{0.0f, 0.0f, 0.0f};
constexpr Quaternion kRot{0.0f, 0.0871557f, 0.0f, 0.9961947f};  // 10 degrees about y
constexpr float kCone = 20.0f;

void BM_Sphere(benchmark::State& state) {
    const SphereTransformData d{kSrc, kLis, {1.2f, 0.2f, 6.0f}, 0.8f, kCone};
    for (auto _ : state) benchmark::DoNotOptimize(SphereTypeRatio(d).getCoverage());
}

void BM_Cylinder(benchmark::State& state) {
    const CylinderTransformData d{kSrc, kLis, {1.2f, 0.2f, 6.0f}, kRot, {0, 0, 0}, 0.4f, 3.0f, kCone};
    for (auto _ : state) benchmark::DoNotOptimize(CylinderTypeRatio(d).getCoverage());
}

void BM_BoxProjection(benchmark::State& state) {
    const BoxTransformData d{kSrc, kLis, {1.2f, 0.2f, 6.0f}, kRot, {1.0f, 3.0f, 0.5f}, kCone};
    for (auto _ : state) benchmark::DoNotOptimize(BoxTypeRatio(d).getCoverage());
}

template <BoxType T>
void BM_BoxRays(benchmark::State& state) {
    const BoxTransformData d{kSrc, kLis, {1.2f, 0.2f, 6.0f}, kRot, {1.0f, 3.0f, 0.5f}, kCone};
    for (auto _ : state) benchmark::DoNotOptimize(RayTypeRatio<T>(d).getCoverage());
}

// The same measurement against the box prepared once, as a block measures every source against one occluder.
template <BoxType T>
void BM_PreparedBoxRays(benchmark::State& state) {
    const BoxShape box({1.2f, 0.2f, 6.0f}, kRot, {1.0f, 3.0f, 0.5f});
    for (auto _ : state) benchmark::DoNotOptimize(PreparedRayRatio(T, box, kSrc, kLis, kCone).getCoverage());
}

void BM_ImageSources(benchmark::State& state) {
    tolv::util::rvb::ISM ism;
    ism.setReflectionOrder(static_cast<uint32_t>(state.range(0)));
    ism.setRoomInfo({{10, 3, 8}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}});
    ism.setSourcePos({1, 0.5f, -2});
    ism.setReceiverPos({-2, 0, 1});
    for (auto _ : state) {
        ism.process();
        benchmark::DoNotOptimize(ism.getIsmResult().data());
    }
}

}  // namespace

BENCHMARK(BM_Sphere);
BENCHMARK(BM_Cylinder);
BENCHMARK(BM_BoxProjection);
BENCHMARK(BM_BoxRays<VERY_SIMPLE>);
BENCHMARK(BM_BoxRays<SIMPLE>);
BENCHMARK(BM_BoxRays<NORMAL>);
BENCHMARK(BM_PreparedBoxRays<VERY_SIMPLE>);
BENCHMARK(BM_PreparedBoxRays<SIMPLE>);
BENCHMARK(BM_PreparedBoxRays<NORMAL>);
BENCHMARK(BM_ImageSources)->Arg(2)->Arg(3);
