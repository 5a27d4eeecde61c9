#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/internal_fault.h"

namespace vorix {

// Hardware threads available to the process (1 when unknown), found once and kept. Used by the
// long-text, batch and offsets roads.
std::uint64_t thread_count();

// Hardware threads asked afresh (the backtracking model and the decoder do so on every call).
// 0 when the platform cannot tell.
std::uint64_t hardware_threads();

// Tests pin both of the above to `n` (0 removes the pin), since ids near chunk cuts depend on
// the thread count.
void set_thread_count_override(std::uint64_t n);

// ceil(n / parts), at least 1.
inline std::size_t chunk_size_for(std::size_t n, std::uint64_t parts) {
    if (parts == 0) parts = 1;
    std::size_t c = static_cast<std::size_t>((n + parts - 1) / parts);
    return c == 0 ? 1 : c;
}

namespace detail {
// Workers started by all calls together; past the budget a chunk runs on the thread that asked
// for it, so nested parallel roads cannot start threads without bound. The chunks are fixed
// before any worker starts, so where a chunk runs changes nothing in the result.
bool acquire_worker_slot();
void release_worker_slot();
}  // namespace detail

// Runs work(i) for every chunk i in [0, chunks): one scoped thread per chunk, joined in the order
// of starting; results in chunk order. A worker that throws, or a thread that cannot be started,
// fails the whole call once every started worker has been joined.
template <class R, class F>
std::vector<R> run_scoped(std::size_t chunks, const F& work) {
    std::vector<R> results(chunks);
    if (chunks == 0) return results;
    if (chunks == 1) {
        results[0] = work(std::size_t{0});
        return results;
    }
    std::vector<std::exception_ptr> errors(chunks);
    std::vector<std::thread> threads;
    std::vector<std::size_t> inline_chunks;
    threads.reserve(chunks);
    std::string spawn_error;
    for (std::size_t i = 0; i < chunks; ++i) {
        if (!detail::acquire_worker_slot()) {
            inline_chunks.push_back(i);
            continue;
        }
        try {
            threads.emplace_back([&results, &errors, &work, i] {
                try {
                    results[i] = work(i);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
                detail::release_worker_slot();
            });
        } catch (const std::system_error& e) {
            detail::release_worker_slot();
            spawn_error = std::string("failed to spawn thread: ") + e.what();
            break;
        }
    }
    if (spawn_error.empty()) {
        for (std::size_t i : inline_chunks) {
            try {
                results[i] = work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    }
    for (std::thread& t : threads) t.join();
    if (!spawn_error.empty()) throw InternalFault(spawn_error);
    for (std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return results;
}

}  // namespace vorix
