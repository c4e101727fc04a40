/*
 * Runs one routine on a worker thread and lets the owner stop, join and query it. Start stores the
 * routine and its data before the thread exists; Trampoline then runs the routine and records its
 * result. Stopping is cooperative: the routine has to poll IsStopRequested, or the destructor's
 * join waits until it returns by itself.
 */
#include "core/thread.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/posix/clock.h"

Mutex::Mutex(const char* name) {
    std::snprintf(m_name, sizeof m_name, "%s", name != nullptr ? name : "");
}

CThread::CThread() : m_mutex(new Mutex("TermMutex")) {}

CThread::~CThread() {
    if (m_handle.joinable()) {
        RequestStop();
        Join();
    }
    delete m_mutex;
}

bool CThread::Start(CThreadRoutine routine, void* data) {
    if (routine == nullptr || m_handle.joinable()) {
        m_lastError = routine == nullptr ? EINVAL : EBUSY;
        return false;
    }
    m_data = data;
    m_routine = routine;
    m_exitCode = 0;
    m_mutex->Lock();
    m_stopRequest = 0;
    m_mutex->Unlock();
    // Set before the thread exists; otherwise a short routine could clear it first and IsRunning
    // would stay true.
    m_running.store(1);
    try {
        m_handle = std::thread(&CThread::Trampoline, this);
    } catch (const std::system_error& e) {
        m_lastError = e.code().value();
        m_running.store(0);
        return false;
    } catch (...) {
        m_lastError = EAGAIN;
        m_running.store(0);
        return false;
    }
    return true;
}

void CThread::Trampoline(CThread* self) {
    self->m_exitCode = self->m_routine(self);
    self->m_running.store(0);
}

void CThread::Join() {
    // A thread that joined itself would deadlock, so a call from the worker returns at once.
    if (m_handle.joinable() && m_handle.get_id() != std::this_thread::get_id()) m_handle.join();
}

void CThread::RequestStop() {
    m_mutex->Lock();
    m_stopRequest = 1;
    m_mutex->Unlock();
}

bool CThread::IsStopRequested() {
    m_mutex->Lock();
    bool stop = m_stopRequest != 0;
    m_mutex->Unlock();
    return stop;
}

void Thread_Sleep(int milliseconds) {
    Platform_SleepMilliseconds(milliseconds);
}
