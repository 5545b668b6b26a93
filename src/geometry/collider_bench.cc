// The pair test is the innermost operation of the router: every search step is tested against
// every collider of every visited quad-tree cell.
#include <vector>

#include <benchmark/benchmark.h>

#include "geometry/collider.h"

namespace corvane {
namespace {

// A row of trace-like shapes (end circles and rotated rectangles), some touching the probe.
std::vector<Collider> obstacles() {
  std::vector<Collider> out;
  for (int i = 0; i < 64; ++i) {
    const float x = static_cast<float>(i) * 0.37f;
    out.push_back(Collider::from(CircleShape{{x, 0.5f}, 0.4f}));
    out.push_back(Collider::from(RectangleShape{{x, 0.0f}, 1.2f, 0.4f, static_cast<float>(45 * (i % 8))}));
  }
  return out;
}

void run(benchmark::State& state, const Collider& probe) {
  const std::vector<Collider> others = obstacles();
  for (auto _ : state) {
    int hits = 0;
    for (const Collider& o : others) hits += collides(o, probe) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(others.size()));
}

void BM_CollidesAgainstCircle(benchmark::State& state) {
  run(state, Collider::from(CircleShape{{11.0f, 0.3f}, 0.5f}));
}
BENCHMARK(BM_CollidesAgainstCircle);

void BM_CollidesAgainstRectangle(benchmark::State& state) {
  run(state, Collider::from(RectangleShape{{11.0f, 0.3f}, 0.8f, 0.5f, 45.0f}));
}
BENCHMARK(BM_CollidesAgainstRectangle);

void BM_CollidesAgainstBorder(benchmark::State& state) {
  run(state, BorderCollider{{12.0f, 0.0f}, {1.0f, 0.0f}});
}
BENCHMARK(BM_CollidesAgainstBorder);

void BM_ColliderFromRectangle(benchmark::State& state) {
  float angle = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Collider::from(RectangleShape{{1.0f, 2.0f}, 1.0f, 0.25f, angle}));
    angle += 45.0f;
  }
}
BENCHMARK(BM_ColliderFromRectangle);

}  // namespace
}  // namespace corvane
