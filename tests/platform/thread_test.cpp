#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace mervane_lib::platform {
namespace {

using namespace std::chrono_literals;

// A body that is still running when its starter goes on, so joining has something to wait for.
auto slow_flag(std::atomic<int>& flag, int value) {
  return [&flag, value] {
    std::this_thread::sleep_for(20ms);
    flag = value;
  };
}

TEST(Thread, JoinWaitsForTheBody) {
  std::atomic<int> flag{0};
  auto thread = Thread::start(slow_flag(flag, 1), 256 * 1024);
  ASSERT_TRUE(thread) << thread.error().to_string();
  thread->join();
  EXPECT_EQ(flag, 1);
  thread->join();  // a second join returns at once
}

TEST(Thread, DestructionAndMoveAssignmentJoin) {
  std::atomic<int> first{0}, second{0};
  {
    auto a = Thread::start(slow_flag(first, 1), 256 * 1024);
    auto b = Thread::start(slow_flag(second, 2), 256 * 1024);
    ASSERT_TRUE(a && b);
    *a = std::move(*b);  // joins the first thread before taking over the second
    EXPECT_EQ(first, 1);
  }
  EXPECT_EQ(second, 2);
}

TEST(Thread, TinyAndDefaultStacksStartAndManyRunAtOnce) {
  std::atomic<int> done{0};
  std::vector<Thread> threads;
  for (int i = 0; i < 12; ++i) {
    auto t = Thread::start([&done] { ++done; }, i % 2 == 0 ? 1 : 0);  // 0: the platform's default stack
    ASSERT_TRUE(t) << t.error().to_string();
    threads.push_back(std::move(*t));
  }
  for (Thread& t : threads) t.join();
  EXPECT_EQ(done, 12);
}

}  // namespace
}  // namespace mervane_lib::platform
