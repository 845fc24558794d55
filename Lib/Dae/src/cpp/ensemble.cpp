// The thread pool of dae::solve_ensemble: the calling thread and up to
// threads - 1 more take member indices from one counter until none is left.
// Which thread runs which member varies from run to run; each member's
// arithmetic does not depend on it.
#include "dae/ensemble.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace dae {

namespace {

std::size_t thread_count(std::size_t requested, std::size_t members) {
  std::size_t threads = requested;
  if (threads == 0) threads = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return std::min(threads, members);
}

// The progress callback, called under a lock so that calls never overlap and
// the count they see rises by one from call to call.
class Progress {
 public:
  Progress(const EnsembleOptions& options, std::size_t total)
      : callback_(options.progress), total_(total) {}

  void member_done() {
    std::lock_guard lock(mutex_);
    ++done_;
    if (!callback_ || error_) return;
    try {
      callback_(done_, total_);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  const std::function<void(std::size_t, std::size_t)>& callback_;
  const std::size_t total_;
  std::mutex mutex_;
  std::size_t done_ = 0;
  std::exception_ptr error_;
};

}  // namespace

void run_members(std::size_t count, const std::function<void(std::size_t)>& member,
                 const EnsembleOptions& options) {
  if (count == 0) return;
  Progress progress(options, count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      member(i);
      progress.member_done();
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = thread_count(options.threads, count);
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had (std::system_error): the ones running do the work
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  progress.rethrow();
}

}  // namespace dae
