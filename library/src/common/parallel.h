#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace vorix {

// Hardware threads available to the process (1 when unknown), found once and kept. Used by the
// long-text, batch and offsets roads.
std::uint64_t thread_count();

// Hardware threads available to the process, asked afresh (the backtracking model and the
// decoder do so on every call); 1 when the platform cannot tell.
std::uint64_t hardware_threads();

// Tests pin both of the above to `n` (0 removes the pin), since ids near chunk cuts depend on
// the thread count.
void set_thread_count_override(std::uint64_t n);

// ceil(n / parts), at least 1.
inline std::size_t chunk_size_for(std::size_t n, std::uint64_t parts) {
    if (parts == 0) parts = 1;
    // n + parts - 1 would wrap for a huge part count.
    const auto c = static_cast<std::size_t>(n / parts + (n % parts != 0 ? 1 : 0));
    return c == 0 ? 1 : c;
}

namespace detail {

// The chunks of one call. Workers and the caller claim chunk indices in turn; the state is
// shared so that a worker that finds it used up after the call has returned touches nothing
// of the caller's.
struct Batch {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::size_t count = 0;
    void (*run)(void* context, std::size_t chunk) = nullptr;
    void* context = nullptr;
};

// Offers the batch to the process's worker threads, works on it on the calling thread too, and
// returns once every chunk has ended.
void run_batch(const std::shared_ptr<Batch>& batch);

}  // namespace detail

// Runs work(i) for every chunk i in [0, chunks) and returns the results in chunk order. The
// chunks run on the process's worker threads and on the calling thread, which takes any chunk
// no worker has taken: calls may nest and never wait for a thread that is not there, and since
// the chunks are fixed before any of them runs, where a chunk runs changes no result. A chunk
// that throws fails the whole call once every chunk has ended.
template <class R, class F>
std::vector<R> run_scoped(std::size_t chunks, const F& work) {
    std::vector<R> results(chunks);
    if (chunks == 0) return results;
    if (chunks == 1) {
        results[0] = work(std::size_t{0});
        return results;
    }
    std::vector<std::exception_ptr> errors(chunks);
    struct Context {
        const F* work;
        std::vector<R>* results;
        std::vector<std::exception_ptr>* errors;
    } context{&work, &results, &errors};
    auto batch = std::make_shared<detail::Batch>();
    batch->count = chunks;
    batch->context = &context;
    batch->run = [](void* c, std::size_t i) {
        auto* ctx = static_cast<Context*>(c);
        try {
            (*ctx->results)[i] = (*ctx->work)(i);
        } catch (...) {
            (*ctx->errors)[i] = std::current_exception();
        }
    };
    detail::run_batch(batch);
    for (std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    return results;
}

}  // namespace vorix
