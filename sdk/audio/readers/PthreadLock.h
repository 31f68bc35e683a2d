// Holds a pthread mutex for a scope.
#pragma once

#include <pthread.h>

namespace zqktv {

class PthreadLock {
public:
    explicit PthreadLock(pthread_mutex_t& m) : m_m(m) { pthread_mutex_lock(&m_m); }
    ~PthreadLock() { pthread_mutex_unlock(&m_m); }
    PthreadLock(const PthreadLock&) = delete;
    PthreadLock& operator=(const PthreadLock&) = delete;

private:
    pthread_mutex_t& m_m;
};

}  // namespace zqktv
