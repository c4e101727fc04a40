// The sleep of an audio worker between its passes, which its owner cuts short
// when it asks the worker to stop: a worker told to quit ends at once, not
// after its pause, so that closing it does not wait out the pause.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class WorkerPause {
public:
    // Sleeps up to the milliseconds; not at all once woken.
    void Sleep(int milliseconds) {
        std::unique_lock<std::mutex> hold(m_lock);
        m_wake.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_woken; });
    }
    // Ends the sleep under way and every later one, until Reset.
    void Wake() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_woken = true;
        }
        m_wake.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_woken = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};
