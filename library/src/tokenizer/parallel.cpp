/*
 * Keeps the process-wide thread settings. A test pin, when nonzero, overrides both thread counts.
 * A counter of running workers is held against a fixed budget. `thread_count` keeps its first
 * hardware reading, while `hardware_threads` reads it afresh on each call. `run_scoped` takes a
 * slot before starting each worker thread, and the worker gives it back when done.
 */
#include "tokenizer/parallel.h"

#include <algorithm>
#include <mutex>

namespace vorix {

namespace {

std::atomic<std::uint64_t> g_override{0};
std::atomic<std::size_t> g_active_workers{0};

std::size_t worker_budget() {
    static const std::size_t budget = [] {
        const unsigned hw = std::thread::hardware_concurrency();
        // The budget is at least 64: with 8 hardware threads it is max(64, 32) = 64, with 32 it is
        // 128, and when the hardware count is unknown (0) it is 64.
        return std::max<std::size_t>(64, std::size_t{4} * hw);
    }();
    return budget;
}

}  // namespace

std::uint64_t hardware_threads() {
    if (std::uint64_t o = g_override.load(std::memory_order_relaxed)) return o;
    return std::thread::hardware_concurrency();
}

std::uint64_t thread_count() {
    if (std::uint64_t o = g_override.load(std::memory_order_relaxed)) return o;
    static const std::uint64_t count = [] {
        const unsigned hw = std::thread::hardware_concurrency();
        // An unknown hardware count (0) becomes 1, so this never returns 0 unless pinned.
        return hw == 0 ? std::uint64_t{1} : std::uint64_t{hw};
    }();
    return count;
}

void set_thread_count_override(std::uint64_t n) { g_override.store(n, std::memory_order_relaxed); }

namespace detail {

bool acquire_worker_slot() {
    // The increment comes first and is undone on refusal. Slots are granted only while the earlier
    // count is below the budget, so granted workers never exceed it, though racing refusals can
    // briefly push the counter above it.
    if (g_active_workers.fetch_add(1, std::memory_order_relaxed) >= worker_budget()) {
        g_active_workers.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

void release_worker_slot() { g_active_workers.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace detail

}  // namespace vorix
