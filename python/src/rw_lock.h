#pragma once

#include <atomic>
#include <cstdint>

namespace vorix::py {

// Reader-writer lock of one Python Tokenizer. A writer that is waiting stops new readers from
// entering, so a setter is never starved by a stream of encodes; the readers already inside
// finish first. The blocking calls must be made without the interpreter lock (see
// object_lock.h).
//
// Every live lock is on a process-wide list, so that a forked child can clear the holds and
// waits of the threads that did not come with it (see rw_lock.cpp).
class RwLock {
public:
    RwLock();
    ~RwLock();
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    bool try_lock_shared() {
        std::uint64_t s = state_.load(std::memory_order_relaxed);
        while ((s & kWriterBits) == 0) {
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    void lock_shared() {
        for (;;) {
            if (try_lock_shared()) return;
            const std::uint64_t s = state_.load(std::memory_order_relaxed);
            if ((s & kWriterBits) != 0) state_.wait(s, std::memory_order_relaxed);
        }
    }

    void unlock_shared() {
        const std::uint64_t before = state_.fetch_sub(1, std::memory_order_release);
        // The last reader out wakes the writers waiting for it.
        if ((before & kReaderMask) == 1 && (before & kWaiterMask) != 0) state_.notify_all();
    }

    bool try_lock() {
        std::uint64_t s = state_.load(std::memory_order_relaxed);
        while ((s & (kWriter | kReaderMask)) == 0) {
            if (state_.compare_exchange_weak(s, s | kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    void lock() {
        state_.fetch_add(kWaiterOne, std::memory_order_relaxed);
        std::uint64_t s = state_.load(std::memory_order_relaxed);
        for (;;) {
            if ((s & (kWriter | kReaderMask)) == 0) {
                if (state_.compare_exchange_weak(s, (s - kWaiterOne) | kWriter,
                                                 std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
                    return;
                }
                continue;
            }
            state_.wait(s, std::memory_order_relaxed);
            s = state_.load(std::memory_order_relaxed);
        }
    }

    void unlock() {
        state_.fetch_and(~kWriter, std::memory_order_release);
        state_.notify_all();
    }

private:
    friend void reset_locks_in_child();

    // Readers inside in the low 32 bits, waiting writers above them, the writer bit on top.
    static constexpr std::uint64_t kReaderMask = 0xFFFF'FFFFull;
    static constexpr std::uint64_t kWaiterOne = 1ull << 32;
    static constexpr std::uint64_t kWaiterMask = 0x7FFF'FFFFull << 32;
    static constexpr std::uint64_t kWriter = 1ull << 63;
    static constexpr std::uint64_t kWriterBits = kWriter | kWaiterMask;

    std::atomic<std::uint64_t> state_{0};
    RwLock* prev_ = nullptr;  // the process-wide list of live locks
    RwLock* next_ = nullptr;
};

// Run in a forked child: every lock free, no writer waiting.
void reset_locks_in_child();

}  // namespace vorix::py
