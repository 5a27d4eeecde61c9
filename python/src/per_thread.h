#pragma once

#include <pthread.h>

#include <new>

namespace vorix::py {

// One T per thread, made on the thread's first use and freed when the thread ends. Reached
// through a pthread key rather than thread_local: in a module loaded at run time every
// thread_local access goes through __tls_get_addr, which costs more than a short encode's
// other steps.
template <class T>
T& per_thread() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, +[](void* p) { delete static_cast<T*>(p); }) != 0) {
            throw std::bad_alloc();
        }
        return k;
    }();
    if (void* p = pthread_getspecific(key)) return *static_cast<T*>(p);
    T* made = new T();
    if (pthread_setspecific(key, made) != 0) {
        delete made;
        throw std::bad_alloc();
    }
    return *made;
}

}  // namespace vorix::py
