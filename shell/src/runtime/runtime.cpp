/*
 * Runs an io_context on a thread of its own and hands blocking work to GLib's task threads. A job
 * travels as the task's data from run_blocking to run_job and then finish_job, and one shared
 * cancellable lets stop() call off all the jobs.
 */
#include "runtime/runtime.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace zorvi::shell {
namespace {

struct BlockingJob {
  std::function<void()> work;
  std::function<void()> then;
};

void run_job(GTask* task, gpointer, gpointer data, GCancellable* cancellable) {
  if (!g_cancellable_is_cancelled(cancellable)) {
    try {
      static_cast<BlockingJob*>(data)->work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "background job failed: %s\n", e.what());
    }
  }
  // Returned even when the work threw, so `then` still runs after a failed job.
  g_task_return_boolean(task, TRUE);
}

// On the main loop; a cancelled task reports an error instead of its result.
void finish_job(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  GError* error = nullptr;
  const bool done = g_task_propagate_boolean(task, &error);
  if (error) g_error_free(error);
  auto* job = static_cast<BlockingJob*>(g_task_get_task_data(task));
  if (done && job->then) job->then();
}

}  // namespace

// The work guard keeps run() from returning while no handler is pending.
Runtime::Runtime() : work_guard_(io_.get_executor()), cancellable_(g_cancellable_new()) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "zorvi-runtime");
    io_.run();
  });
}

Runtime::~Runtime() {
  stop();
  g_object_unref(cancellable_);
}

void Runtime::run_blocking(std::function<void()> work, std::function<void()> then) {
  GTask* task = g_task_new(nullptr, cancellable_, finish_job, nullptr);
  g_task_set_task_data(task, new BlockingJob{std::move(work), std::move(then)},
                       [](gpointer data) { delete static_cast<BlockingJob*>(data); });
  g_task_run_in_thread(task, run_job);
  // The running task holds its own reference until finish_job has been called.
  g_object_unref(task);
}

void Runtime::stop() {
  g_cancellable_cancel(cancellable_);
  work_guard_.reset();
  io_.stop();
  // A thread cannot join itself, and joinable() makes a second call harmless.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace zorvi::shell
