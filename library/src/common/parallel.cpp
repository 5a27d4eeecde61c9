#include "common/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorix {

namespace {

std::atomic<std::uint64_t> g_override{0};

// The hardware threads this process may run on: the affinity mask when the platform gives it
// (a process pinned to one CPU gains nothing from eight workers, which only take turns), else
// every hardware thread, else 1.
unsigned available_hardware_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1u : hw;
}

// Worker threads shared by every parallel road of the process, started on first need and kept:
// starting threads per call costs more than the work of a short chunk.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<detail::Batch>> queue;
    std::size_t threads = 0;
    std::size_t max_threads = 0;
};

Pool* g_pool = nullptr;
std::once_flag g_pool_once;

void work_on(detail::Batch& b) {
    for (;;) {
        const std::size_t i = b.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= b.count) return;
        b.run(b.context, i);
        if (b.done.fetch_add(1, std::memory_order_acq_rel) + 1 == b.count) b.done.notify_all();
    }
}

void worker_loop(Pool* pool) {
    for (;;) {
        std::shared_ptr<detail::Batch> batch;
        {
            std::unique_lock lock(pool->mutex);
            pool->wake.wait(lock, [&] { return !pool->queue.empty(); });
            batch = std::move(pool->queue.front());
            pool->queue.pop_front();
        }
        work_on(*batch);
    }
}

// A forked child has none of the parent's workers; it starts with a pool of its own (the
// parent's, whose lock another thread may have held at the fork, is left alone).
void reset_pool_in_child() {
    g_pool = new Pool();
    const unsigned hw = available_hardware_threads();
    g_pool->max_threads = hw > 1 ? hw - 1 : 1;
}

Pool& pool() {
    std::call_once(g_pool_once, [] {
        reset_pool_in_child();
        pthread_atfork(nullptr, nullptr, reset_pool_in_child);
    });
    return *g_pool;
}

}  // namespace

std::uint64_t hardware_threads() {
    if (std::uint64_t o = g_override.load(std::memory_order_relaxed)) return o;
    return available_hardware_threads();
}

std::uint64_t thread_count() {
    if (std::uint64_t o = g_override.load(std::memory_order_relaxed)) return o;
    static const std::uint64_t count = available_hardware_threads();
    return count;
}

void set_thread_count_override(std::uint64_t n) { g_override.store(n, std::memory_order_relaxed); }

namespace detail {

void run_batch(const std::shared_ptr<Batch>& batch) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        const std::size_t helpers = std::min(batch->count - 1, p.max_threads);
        // A thread that cannot be started leaves its chunks to the others and to the caller.
        while (p.threads < helpers) {
            try {
                std::thread(worker_loop, &p).detach();
                ++p.threads;
            } catch (const std::system_error&) {
                p.max_threads = p.threads;
                break;
            }
        }
        for (std::size_t k = 0; k < std::min(helpers, p.threads); ++k) p.queue.push_back(batch);
    }
    p.wake.notify_all();
    work_on(*batch);
    std::size_t done = batch->done.load(std::memory_order_acquire);
    while (done < batch->count) {
        batch->done.wait(done, std::memory_order_acquire);
        done = batch->done.load(std::memory_order_acquire);
    }
}

}  // namespace detail

}  // namespace vorix
