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

}  // namespace

void runWithLargeStack(const std::function<void()>& work,
                       const std::function<void()>& whileWaiting, int intervalMs) {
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
