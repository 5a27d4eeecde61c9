#include "rw_lock.h"

#include <pthread.h>

#include <mutex>

namespace vorix::py {

namespace {

// The live locks. Changed under `g_locks_mutex`, which a fork takes first, so that the child
// never sees the list half changed by a thread that did not come with it.
std::mutex g_locks_mutex;
RwLock* g_locks = nullptr;

void lock_list() { g_locks_mutex.lock(); }
void unlock_list() { g_locks_mutex.unlock(); }

void after_fork_in_child() {
    reset_locks_in_child();
    unlock_list();
}

void install_fork_handlers() {
    static const bool installed = [] {
        return pthread_atfork(lock_list, unlock_list, after_fork_in_child) == 0;
    }();
    (void)installed;  // should registering fail, a forked child keeps the parent's counts
}

}  // namespace

RwLock::RwLock() {
    install_fork_handlers();
    std::lock_guard guard(g_locks_mutex);
    next_ = g_locks;
    if (next_ != nullptr) next_->prev_ = this;
    g_locks = this;
}

RwLock::~RwLock() {
    std::lock_guard guard(g_locks_mutex);
    if (prev_ != nullptr) {
        prev_->next_ = next_;
    } else {
        g_locks = next_;
    }
    if (next_ != nullptr) next_->prev_ = prev_;
}

// The child runs only the thread that called fork. Every hold, and every writer's wait, counted
// in a lock belongs to some thread, and none can belong to the forking thread: a thread holds a
// lock only around library work that calls no Python code, and a fork is made by Python code
// (os.fork) or by code of other libraries, never from inside that work. So in the child every
// count belongs to a thread that is gone and would never be taken back: readers inside would
// make a setter wait forever, a waiting writer would shut out every reader. They all go.
void reset_locks_in_child() {
    for (RwLock* lock = g_locks; lock != nullptr; lock = lock->next_)
        lock->state_.store(0, std::memory_order_relaxed);
}

}  // namespace vorix::py
