/*
 * Tests run_scoped, which runs a number of chunks across threads and returns one result per chunk
 * in order. The tests cover empty and uneven counts, a throwing chunk, nested calls, and calls
 * from a forked child whose parent already used the threads. They then check plan_runs, which cuts
 * weighted texts into contiguous runs given as start indices, and map_texts built on it. Finally
 * they check the thread-count override and chunk_size_for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "tokenizer/map_texts.h"
#include "common/parallel.h"

namespace vorix {
namespace {

TEST(ScopedThreads, ResultsComeInChunkOrder) {
    // 0 chunks must give an empty vector, and 7 and 100 chunks do not divide evenly among threads.
    for (std::size_t chunks : {0, 1, 2, 7, 100}) {
        std::vector<std::size_t> out =
            run_scoped<std::size_t>(chunks, [](std::size_t i) { return i * i; });
        ASSERT_EQ(out.size(), chunks);
        for (std::size_t i = 0; i < chunks; ++i) EXPECT_EQ(out[i], i * i);
    }
}

TEST(ScopedThreads, AFailingWorkerFailsTheCallAfterEveryWorkerEnded) {
    std::atomic<int> finished{0};
    // Chunk 1 throws while the other five count themselves. The exception must reach the caller
    // only after those five have run to completion, so finished is exactly 5.
    EXPECT_THROW(run_scoped<int>(6,
                                 [&](std::size_t i) -> int {
                                     if (i == 1) throw std::runtime_error("boom");
                                     finished.fetch_add(1);
                                     return 0;
                                 }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 5);
}

TEST(ScopedThreads, NestedCallsFinish) {
    // 64 x 64 nested chunks on a pool of a few threads: callers take the chunks no worker took.
    std::vector<std::size_t> sums = run_scoped<std::size_t>(64, [](std::size_t i) {
        std::vector<std::size_t> inner =
            run_scoped<std::size_t>(64, [i](std::size_t j) { return i + j; });
        std::size_t s = 0;
        for (std::size_t v : inner) s += v;
        return s;
    });
    // Chunk i sums i + j over j below 64: 64i + 2016. For i = 1 that is 2080.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(sums[i], 64 * i + 63 * 64 / 2);
}

TEST(ScopedThreads, ForkedChildRunsBatchesAfterTheParentDid) {
    // The parent's workers do not exist in the child; its batches must still finish.
    run_scoped<int>(16, [](std::size_t) { return 0; });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::vector<std::size_t> out =
            run_scoped<std::size_t>(64, [](std::size_t i) { return i; });
        // _exit ends the child without running the parent's copied exit handlers or test teardown;
        // the exit status carries the result.
        _exit(out.size() == 64 && out[63] == 63 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MapTexts, RunsCoverTheBatchInOrderAndShrink) {
    struct Case {
        std::vector<std::uint64_t> weights;
        std::uint64_t threads;
        bool equal_texts = false;
    };
    std::vector<std::uint64_t> lines(5000, 100);
    std::vector<std::uint64_t> mixed;
    // Every 97th text weighs 50000 and the rest 0 to 6, so single heavy texts dominate whole runs.
    for (std::size_t i = 0; i < 3000; ++i) mixed.push_back(i % 97 == 0 ? 50000 : i % 7);
    const Case cases[] = {
        {{}, 8},          {{5}, 8},         {{100000, 100000}, 8}, {{10, 10, 10}, 8},
        {lines, 1, true}, {lines, 8, true}, {mixed, 8},            {mixed, 3},
    };
    for (const Case& c : cases) {
        const auto weight = [&](std::size_t i) { return c.weights[i]; };
        // starts[0] is 0 and the last entry is the text count; run r covers texts starts[r] up to
        // but not including starts[r + 1].
        const std::vector<std::size_t> starts = plan_runs(c.weights.size(), weight, c.threads);
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts.front(), 0u);
        EXPECT_EQ(starts.back(), c.weights.size());
        std::uint64_t total = 0;
        // Each text counts as its weight plus kTextWeight, so even zero-weight texts add to a run.
        for (std::uint64_t w : c.weights) total += w + kTextWeight;
        // One thread, or too little total weight for two minimum-size runs, must give a single run
        // covering everything.
        if (c.threads == 1 || total < 2 * kMinRunWeight) {
            EXPECT_EQ(starts.size(), 2u);
        }
        // Starts at the largest value so the first run has nothing to be compared against.
        std::uint64_t previous = ~std::uint64_t{0};
        // With no texts, starts is {0, 0}, whose one empty run would fail the strict order check,
        // so it is skipped.
        for (std::size_t r = 0; r + 1 < starts.size() && !c.weights.empty(); ++r) {
            ASSERT_LT(starts[r], starts[r + 1]);
            std::uint64_t run = 0;
            for (std::size_t i = starts[r]; i < starts[r + 1]; ++i)
                run += c.weights[i] + kTextWeight;
            // Every run but the last reaches the minimum; runs of equal texts never grow.
            if (r + 2 < starts.size()) {
                EXPECT_GE(run, kMinRunWeight);
                if (c.equal_texts) {
                    EXPECT_LE(run, previous);
                }
            }
            previous = run;
        }
        if (c.equal_texts && c.threads == 8) {
            // 5000 equal lines on 8 threads must be cut into more than 8 × kRunShare runs.
            EXPECT_GT(starts.size(), 8 * kRunShare);
        }
    }
    // Results of map_texts must come back one per text, in index order, despite the uneven
    // weights.
    const std::vector<std::size_t> out = map_texts<std::size_t>(
        mixed.size(), [&](std::size_t i) { return mixed[i]; }, [](std::size_t i) { return i * 3; });
    ASSERT_EQ(out.size(), mixed.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i * 3);
}

TEST(ThreadCount, OverrideAndChunkSize) {
    set_thread_count_override(3);
    EXPECT_EQ(thread_count(), 3u);
    // The override also governs what hardware_threads reports.
    EXPECT_EQ(hardware_threads(), 3u);
    set_thread_count_override(0);
    EXPECT_GE(thread_count(), 1u);
    // 50000 items over 3 threads round up to 16667 per chunk; 0 items still give a chunk size of
    // 1, and 0 threads leave all 5 items in one chunk.
    EXPECT_EQ(chunk_size_for(50000, 3), 16667u);
    EXPECT_EQ(chunk_size_for(0, 3), 1u);
    EXPECT_EQ(chunk_size_for(5, 0), 5u);
}

}  // namespace
}  // namespace vorix
