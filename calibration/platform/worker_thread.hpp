#pragma once
// A thread for the searches' workers, with a stack of WORKER_STACK bytes
// instead of the process's stack limit (8 MB by default): under an
// address-space limit each thread's stack counts whole, and a search's
// workers need far less (every search, the test suites' included, runs
// with stacks of 256 KB; 2 MB leaves eight times that). Joined like std::thread;
// a thread that cannot be started throws std::system_error as std::thread
// does (or std::bad_alloc for its state).
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>

namespace calibration {

// Under the address sanitizer, whose frames are several times larger, the
// usual 8 MB.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t WORKER_STACK = std::size_t{8} << 20;
#else
inline constexpr std::size_t WORKER_STACK = std::size_t{2} << 20;
#endif

class WorkerThread {
 public:
  template <class F>
  explicit WorkerThread(F&& body) {
    auto task = std::make_unique<std::function<void()>>(std::forward<F>(body));
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) throw std::system_error(e, std::generic_category());
    int e = pthread_attr_setstacksize(&attr, WORKER_STACK);
    if (e == 0) e = pthread_create(&thread_, &attr, &Run, task.get());
    pthread_attr_destroy(&attr);
    if (e != 0) throw std::system_error(e, std::generic_category(), "a worker thread");
    task.release();  // the thread owns it now
    joinable_ = true;
  }
  WorkerThread(WorkerThread&& o) noexcept : thread_(o.thread_), joinable_(std::exchange(o.joinable_, false)) {}
  WorkerThread& operator=(WorkerThread&&) = delete;
  WorkerThread(const WorkerThread&) = delete;
  ~WorkerThread() {
    if (joinable_) join();
  }

  void join() {
    pthread_join(thread_, nullptr);
    joinable_ = false;
  }

 private:
  static void* Run(void* arg) {
    const std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(arg));
    (*task)();
    return nullptr;
  }

  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace calibration
