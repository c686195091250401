/*
 * Carries out the job seams: one detached thread per real task, a locked queue that the UI thread
 * drains in batches, and manual queues that tests drain oldest first.
 */
#include "workspace/jobs.h"

#include <thread>

namespace selvane {

void threadTaskRunner::run(step task) { std::thread(std::move(task)).detach(); }

void queuedPoster::post(step fn) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(fn));
  }
  if (wake_) wake_();
}

std::size_t queuedPoster::runPosted() {
  std::deque<step> batch;
  {
    std::lock_guard guard(lock_);
    // Draining by swap runs the batch unlocked, so a step that posts again waits for the next
    // call.
    batch.swap(queue_);
  }
  for (auto& fn : batch) fn();
  return batch.size();
}

namespace {
template <class Queue>
bool runFront(Queue& queue) {
  if (queue.empty()) return false;
  step fn = std::move(queue.front());
  queue.pop_front();
  fn();
  return true;
}
}  // namespace

bool manualTaskRunner::runNext() { return runFront(tasks_); }
std::size_t manualTaskRunner::runAll() {
  std::size_t count = 0;
  while (runNext()) ++count;
  return count;
}

bool manualPoster::runNext() { return runFront(steps_); }
std::size_t manualPoster::runAll() {
  std::size_t count = 0;
  while (runNext()) ++count;
  return count;
}

}  // namespace selvane
