// Worker threads and the locks they share with the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// A lock around a byte or a small record that a worker shares with the main
// thread. The name is a label for diagnostics only.
class Mutex {
public:
    explicit Mutex(const char* name);
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    const char* GetName() const { return m_name; }

private:
    std::mutex m_mutex;
    char m_name[32];
};
using EngineMutex = Mutex;

class CThread;
// Runs on the worker; reads its data and stop request from the thread object.
// The result becomes the thread's exit code.
using CThreadRoutine = int (*)(CThread* thread);

// One worker thread. The owner starts it, may poll IsRunning, asks it to
// stop through RequestStop (under the mutex) and joins it before deleting it.
class CThread {
public:
    CThread();
    // Asks a routine that is still running to stop and waits for it.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // False when the thread cannot be created (the system error is kept) or
    // when this object already has a thread that has not been joined.
    bool Start(CThreadRoutine routine, void* data);
    // Waits without time-out until the thread has ended; at once when none.
    void Join();

    void RequestStop();
    bool IsStopRequested();
    bool IsRunning() const { return m_running.load() != 0; }

    void* GetData() const { return m_data; }
    int GetLastError() const { return m_lastError; }
    // The routine's result, valid after Join.
    int GetExitCode() const { return m_exitCode; }
    Mutex* GetMutex() { return m_mutex; }

private:
    static void Trampoline(CThread* self);

    std::thread m_handle;
    int m_lastError = 0;
    uint8_t m_stopRequest = 0;  // guarded by m_mutex
    std::atomic<uint8_t> m_running{0};
    void* m_data = nullptr;
    CThreadRoutine m_routine = nullptr;
    Mutex* m_mutex;
    int m_exitCode = 0;
};

// Suspends the calling thread; 0 or less only yields.
void Thread_Sleep(int milliseconds);
