/*
 * Opens the store within its size bound, adds up what its settings weigh, and runs posted work one
 * piece at a time. Work goes through a queue to a single thread, which takes it out under the
 * mutex but runs it unlocked.
 */
#include "settings/settings_store.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "settings/settings_keys.hpp"

namespace zorvi::shell {
namespace {

// One thread for the whole process, started at the first write; it finishes
// the queued writes before the process ends normally.
class SettingsThread {
 public:
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(work));
    // Tested under the mutex, so two first posts cannot both start a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
  }
  ~SettingsThread() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Set under the mutex so that the worker cannot miss it between testing its condition and
      // going to sleep.
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping; while work remains it is run first, even after
      // `stopping_` is set.
      if (queue_.empty()) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // Released so that others, and the work itself, can post while it runs.
      hold.unlock();
      try {
        work();
      } catch (const std::exception&) {
      }
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

std::atomic<bool> problem_reported{false};

}  // namespace

platform::JsonStore open_settings_store(const std::filesystem::path& data_folder) {
  return platform::JsonStore::open(settings_store_path(data_folder), kMaxSettingsFileBytes);
}

std::size_t settings_bytes(const nlohmann::ordered_json& entries) {
  std::size_t total = 0;
  for (const auto& [key, value] : entries.items())
    if (is_settings_key(key) && value.is_string()) total += key.size() + value.get_ref<const std::string&>().size();
  return total;
}

void report_settings_problem_once(const std::function<void(const std::string&)>& report, const std::string& problem) {
  // The exchange lets one of several threads through; an empty `report` leaves the flag unset for
  // a later caller.
  if (report && !problem_reported.exchange(true)) report(problem);
}

void post_settings_work(std::function<void()> work) {
  static SettingsThread thread;
  thread.post(std::move(work));
}

}  // namespace zorvi::shell
