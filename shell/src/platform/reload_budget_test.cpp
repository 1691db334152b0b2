/*
 * Runs a fresh ReloadBudget with its default limits through tables of times, checking each answer
 * in order. No case sleeps, since take gets its time from the caller.
 */
#include "platform/reload_budget.hpp"

#include <gtest/gtest.h>

namespace zorvi::shell::platform {
namespace {

using namespace std::chrono_literals;

TEST(ReloadBudget, AtMostThreeWithinAnyMinute) {
  // In the last case 59.999s is refused because 0ms is still inside the window; at 60s that entry
  // drops out and one reload fits, and at 65s the entries 10s, 20s and 60s fill it again.
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> at;  // since the start
    std::vector<bool> allowed;
  } cases[] = {
      {"three quick ends reload, the fourth does not", {0ms, 1s, 2s, 3s}, {true, true, true, false}},
      {"a refusal does not use up the budget", {0ms, 1s, 2s, 3s, 4s, 60s}, {true, true, true, false, false, true}},
      {"reloads a minute apart never run out",
       {0ms, 30s, 59s, 60s, 90s, 119s, 120s},
       {true, true, true, true, true, true, true}},
      {"the window slides", {0ms, 10s, 20s, 59'999ms, 60s, 65s}, {true, true, true, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadBudget budget;
    const ReloadBudget::Clock::time_point start{};
    for (std::size_t i = 0; i < c.at.size(); ++i) EXPECT_EQ(budget.take(start + c.at[i]), c.allowed[i]) << i;
  }
}

}  // namespace
}  // namespace zorvi::shell::platform
