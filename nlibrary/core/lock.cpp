#include "nlibrary/core/lock.h"

#include <ctime>

NCriticalSection::NCriticalSection() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

NCriticalSection::~NCriticalSection() {
    pthread_mutex_destroy(&m_mutex);
}

bool NCriticalSection::Acquire(int32_t milliseconds) {
    if (milliseconds == -1)
        return pthread_mutex_lock(&m_mutex) != 0;
    if (milliseconds < -1)
        return true;
    for (int32_t attempt = 0; attempt <= milliseconds; ++attempt) {
        if (pthread_mutex_trylock(&m_mutex) == 0)
            return false;
        if (milliseconds == 0)
            return true;
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

void NCriticalSection::Release() {
    pthread_mutex_unlock(&m_mutex);
}
