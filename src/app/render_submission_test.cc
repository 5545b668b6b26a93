#include "app/render_submission.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "testing/app_fixture.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With a 200 ms cooldown, so that "within the period" and "after it" are far apart.
class RenderSubmission : public test::AppFixture {
 protected:
  RenderSubmission() : test::AppFixture(200ms) {}
  AppState& state() { return app_.state(); }
  std::size_t submitted() {
    std::size_t n = 0;
    for (const auto& e : shell_.events()) n += e.name == "submit-pcb-render-model";
    return n;
  }
};

TEST_F(RenderSubmission, OnePermitPerCooldownAndABreakpointGetsTheNextOne) {
  ASSERT_TRUE(state().cooldown.try_take());  // free at start
  submit_render_model(state(), PcbRenderModel{});
  EXPECT_FALSE(state().cooldown.try_take());  // cooling down: intermediate pictures are skipped

  // A breakpoint waits for the permit and then delivers its picture.
  const auto before = Clock::now();
  const std::atomic<bool> stop{false};
  ASSERT_TRUE(state().cooldown.wait_take(stop));
  EXPECT_GE(Clock::now() - before, 150ms);
  submit_render_model(state(), PcbRenderModel{});
  EXPECT_EQ(submitted(), 2u);
  EXPECT_EQ(printed(), "Submitted PCB render model\nSubmitted PCB render model\n");
}

TEST_F(RenderSubmission, SubmissionWhileTheCooldownThreadIsBusyStillRestoresThePermit) {
  ASSERT_TRUE(state().cooldown.try_take());
  submit_render_model(state(), PcbRenderModel{});
  std::this_thread::sleep_for(100ms);
  submit_render_model(state(), PcbRenderModel{});  // the initial picture of a new design, say
  const std::atomic<bool> stop{false};
  ASSERT_TRUE(state().cooldown.wait_take(stop));  // the test would hang if the permit never came back
  EXPECT_FALSE(state().cooldown.try_take());
}

TEST_F(RenderSubmission, StopReleasesAPermitWait) {
  ASSERT_TRUE(state().cooldown.try_take());
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto waiting = std::async(std::launch::async, [&] { return state().cooldown.wait_take(*stop); });
  std::this_thread::sleep_for(20ms);
  stop->store(true);
  state().cooldown.release_waiters();
  EXPECT_FALSE(waiting.get());
}

TEST_F(RenderSubmission, WakeUpsAndStopsAreNeverLost) {
  StepSignal& signal = state().step_signal;
  std::atomic<bool> stop{false};
  std::uint64_t seen = signal.generation();

  signal.wake();  // before the wait: the wait returns at once
  block_until_signal(state(), seen, stop);

  auto waiting = std::async(std::launch::async, [&] { block_until_signal(state(), seen, stop); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  signal.wake();
  waiting.get();

  stop.store(true);  // a stop before the wait releases it too
  block_until_signal(state(), seen, stop);
  EXPECT_EQ(printed(), "Blocking until signal\nContinuing\nBlocking until signal\nContinuing\n"
                       "Blocking until signal\nContinuing\n");
}

TEST_F(RenderSubmission, WorkerHooksFollowTheDisplayRule) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t seen = state().step_signal.generation();
  const Hooks hooks = worker_hooks(state(), stop, seen);
  state().command_level.store(4);

  // Running: a search node is shown while the permit is free, then skipped during the cooldown;
  // a solution waits for the permit but not for the user.
  display(3, false, "", [] { return PcbRenderModel{}; }, hooks);
  display(3, false, "", [] { return PcbRenderModel{}; }, hooks);
  EXPECT_EQ(submitted(), 1u);
  display(4, true, "", [] { return PcbRenderModel{}; }, hooks);
  EXPECT_EQ(submitted(), 2u);

  // Paused: the breakpoint is shown and waits until a step command.
  state().command_level.store(0);
  auto paused = std::async(std::launch::async, [&] { display(2, false, "", [] { return PcbRenderModel{}; }, hooks); });
  ASSERT_TRUE(shell_.wait_for([](const auto& e) { return e.name == "submit-pcb-render-model"; }, 3));
  EXPECT_EQ(paused.wait_for(50ms), std::future_status::timeout);
  ASSERT_TRUE(app_.command("step_over", nlohmann::json::object()));
  paused.get();
}

}  // namespace
}  // namespace corvane
