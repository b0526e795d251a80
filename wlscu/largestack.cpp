// SPDX-License-Identifier: Apache-2.0
#include "largestack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace wlscu {

namespace {

// An anonymous mapping that is only backed by memory where it is touched.
class StackMemory {
public:
    StackMemory()
        : m_base(mmap(nullptr, kLargeStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0)) {
        // A guard page below the stack turns an overflow into a clean fault
        // instead of a write into whatever lies below.
        if (m_base != MAP_FAILED) mprotect(m_base, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE);
    }
    ~StackMemory() {
        if (m_base != MAP_FAILED) munmap(m_base, kLargeStackBytes);
    }
    StackMemory(const StackMemory&) = delete;
    StackMemory& operator=(const StackMemory&) = delete;
    bool ok() const { return m_base != MAP_FAILED; }
    void* base() const { return m_base; }

private:
    void* m_base;
};

// The thread with the large stack, started on first use and kept for the
// process: making a thread and mapping its stack for every exchange costs
// more than a short exchange itself (the mappings are undone with a TLB
// flush on every core). It runs one job at a time; a job that finds it
// busy (or a forked child, which has no copy of it) gets a thread of its
// own as before.
class Worker {
public:
    static Worker& instance() {
        static Worker worker;
        return worker;
    }

    // True when the job was taken; it has then ended (its exception kept).
    bool run(const std::function<void()>& work, const std::function<void()>& whileWaiting,
             int intervalMs, std::exception_ptr* failure) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_started || m_busy || ::getpid() != m_pid) return false;
        m_busy = true;
        m_work = &work;
        m_done = false;
        m_failure = nullptr;
        m_changed.notify_all();
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                   [this] { return m_done; })) {
            if (!whileWaiting) continue;
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
        *failure = m_failure;
        m_work = nullptr;
        m_busy = false;
        return true;
    }

    ~Worker() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_started) return;
            m_stopping = true;
            m_changed.notify_all();
        }
        if (::getpid() == m_pid) pthread_join(m_thread, nullptr);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

private:
    Worker() : m_pid(::getpid()) {
        pthread_attr_t attributes;
        if (!m_stack.ok() || pthread_attr_init(&attributes) != 0) return;
        if (pthread_attr_setstack(&attributes, m_stack.base(), kLargeStackBytes) == 0)
            m_started = pthread_create(&m_thread, &attributes, loop, this) == 0;
        pthread_attr_destroy(&attributes);
    }

    static void* loop(void* argument) {
        Worker& self = *static_cast<Worker*>(argument);
        std::unique_lock<std::mutex> lock(self.m_mutex);
        for (;;) {
            self.m_changed.wait(lock, [&self] { return self.m_stopping || self.m_work != nullptr; });
            if (self.m_work == nullptr) return nullptr;
            const std::function<void()>& work = *self.m_work;
            lock.unlock();
            std::exception_ptr failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            self.releaseDeepStack();
            lock.lock();
            self.m_failure = failure;
            self.m_work = nullptr;
            self.m_done = true;
            self.m_changed.notify_all();
        }
    }

    // The pages a deep message made the job touch go back to the system;
    // the top of the stack, where the waiting loop runs, stays.
    // Asking whether the page just below the kept top is in memory costs
    // far less than giving back a range that holds nothing, which a
    // shallow exchange (nearly all of them) leaves.
    void releaseDeepStack() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        constexpr size_t kKeptBytes = size_t{1} << 20;
        char* const base = static_cast<char*>(m_stack.base());
        unsigned char resident = 0;
        if (mincore(base + kLargeStackBytes - kKeptBytes - page, page, &resident) == 0 &&
            (resident & 1) == 0)
            return;
        madvise(base + page, kLargeStackBytes - kKeptBytes - page, MADV_DONTNEED);
    }

    const pid_t m_pid;
    StackMemory m_stack;
    pthread_t m_thread{};
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_work = nullptr;  // the job to run, while not yet done
    bool m_busy = false;
    bool m_done = false;
    bool m_stopping = false;
    std::exception_ptr m_failure;
};

struct Job {
    const std::function<void()>* work;
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void* runJob(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    try {
        (*job.work)();
    } catch (...) {
        job.failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(job.mutex);
    job.done = true;
    job.ended.notify_all();
    return nullptr;
}

}  // namespace

void runWithLargeStack(const std::function<void()>& work,
                       const std::function<void()>& whileWaiting, int intervalMs) {
    std::exception_ptr failure;
    if (Worker::instance().run(work, whileWaiting, intervalMs, &failure)) {
        if (failure) std::rethrow_exception(failure);
        return;
    }
    Job job;
    job.work = &work;
    StackMemory stack;
    pthread_attr_t attributes;
    bool started = false;
    pthread_t thread;
    if (stack.ok() && pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstack(&attributes, stack.base(), kLargeStackBytes) == 0)
            started = pthread_create(&thread, &attributes, runJob, &job) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        work();
        return;
    }
    if (whileWaiting) {
        std::unique_lock<std::mutex> lock(job.mutex);
        while (!job.ended.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                   [&job] { return job.done; })) {
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace wlscu
