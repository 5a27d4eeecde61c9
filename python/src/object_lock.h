#pragma once

#include <Python.h>

#include <utility>

#include "guard.h"
#include "rw_lock.h"

namespace vorix::py {

// The rules for taking a Tokenizer's lock: the caller holds the interpreter lock; when the lock
// cannot be had at once, the thread waits with the interpreter lock released, so that readers
// inside (which may be running without the interpreter lock and need it back before they can
// leave) are never blocked by the waiting thread.

// Holds the read side for its lifetime.
class ReadLock {
public:
    explicit ReadLock(RwLock& lock) : lock_(lock) {
        if (!lock_.try_lock_shared()) {
            GilRelease released;
            lock_.lock_shared();
        }
    }
    ~ReadLock() { lock_.unlock_shared(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    RwLock& lock_;
};

// Runs `store` under the write side. `store` must touch no Python object: when the lock is
// busy it runs with the interpreter lock released, and the write side is let go before the
// interpreter lock is taken back.
template <class Store>
void write_locked(RwLock& lock, Store&& store) {
    struct Unlock {
        RwLock& lock;
        ~Unlock() { lock.unlock(); }
    };
    if (lock.try_lock()) {
        Unlock unlock{lock};
        std::forward<Store>(store)();
        return;
    }
    GilRelease released;
    lock.lock();
    Unlock unlock{lock};
    std::forward<Store>(store)();
}

}  // namespace vorix::py
