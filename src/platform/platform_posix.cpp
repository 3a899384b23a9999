// Linux stand-ins for the local heap, the last error and the ANSI code page.
// The code page is taken as Latin-1: a code unit below 256 is one byte, any
// other unit becomes '?', as a single-byte Windows code page without a best
// fit would write it.
#include "platform/platform.h"
#include "platform/worker_threads.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
// A size header in front of every block lets a zero-initialising re-allocation
// clear exactly the bytes it adds, as the local heap does.
struct BlockHeader {
    // The caller's size, not malloc's, so a zero-initialising grow knows where the added bytes
    // start.
    size_t size;
    size_t padding;
};

void* PosixAlloc(uint32_t flags, size_t bytes) {
    // Refuses a size whose header would overflow the malloc request; this path leaves the last
    // error as it was.
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) {
        // Sets the last error so callers using PlatformLastErrorOr see the failure.
        PlatformSetLastError(8);
        return nullptr;
    }
    header->size = bytes;
    if (flags & kMemZeroInit) std::memset(header + 1, 0, bytes);
    return header + 1;
}

void* PosixReAlloc(void* block, size_t bytes, uint32_t flags) {
    // A null block gives null, with nothing allocated.
    if (!block) return nullptr;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* old = static_cast<BlockHeader*>(block) - 1;
    size_t oldSize = old->size;
    // realloc moves the header along with the data; on failure the old block stays valid and still
    // belongs to the caller.
    auto* header = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + bytes));
    if (!header) {
        PlatformSetLastError(8);
        return nullptr;
    }
    header->size = bytes;
    // Example: growing a block from 10 bytes to 16 with kMemZeroInit clears bytes 10 to 15 only.
    if ((flags & kMemZeroInit) && bytes > oldSize)
        std::memset(reinterpret_cast<uint8_t*>(header + 1) + oldSize, 0, bytes - oldSize);
    return header + 1;
}

// Steps back to the header that malloc returned; PlatformFree skips null before this is called.
void PosixRelease(void* block) { std::free(static_cast<BlockHeader*>(block) - 1); }

// Kept per thread, like the Windows last error, so a worker's failure does not overwrite the
// caller's.
thread_local uint32_t t_lastError = 0;
}  // namespace

PlatformMemory g_platformMemory = {PosixAlloc, PosixReAlloc, PosixRelease};

uint32_t PlatformLastError() { return t_lastError; }
void PlatformSetLastError(uint32_t code) { t_lastError = code; }

// With a negative `units`, the text is counted up to and including its terminator. Any unit above
// 0xFF fails the whole text before anything is written. A null `out` returns the count needed;
// otherwise the output is cut at outSize.
int PlatformUtf16ToAnsi(const char16_t* text, int units, char* out, int outSize) {
    if (units < 0) {
        units = 0;
        while (text[units]) ++units;
        ++units;
    }
    // Latin-1 stands in for the ANSI code page: exact up to U+00FF.
    for (int i = 0; i < units; ++i)
        if (text[i] > 0xFF) return -1;
    if (!out) return units;
    int count = units < outSize ? units : outSize;
    for (int i = 0; i < count; ++i) out[i] = static_cast<char>(text[i]);
    return count;
}

bool PlatformAnsiToUtf16(const char* text, char16_t* out, int outUnits) {
    // Latin-1 again: each byte is the code point of the same number.
    int units = 0;
    while (text[units] && units < outUnits) ++units;
    if (units >= outUnits) {
        if (outUnits > 0) out[0] = 0;
        return false;
    }
    // The <= also copies the terminator.
    for (int i = 0; i <= units; ++i) out[i] = static_cast<unsigned char>(text[i]);
    return true;
}

int PlatformCompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }

bool PlatformReadFileAt(void* file, uint64_t offset, void* out, uint32_t length) {
    // pread takes a signed off_t, hence the limit; it reads at the offset without moving the
    // FILE's own position.
    if (!file || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    int descriptor = fileno(static_cast<FILE*>(file));
    auto* at = static_cast<uint8_t*>(out);
    while (length > 0) {
        ssize_t got = pread(descriptor, at, length, static_cast<off_t>(offset));
        // Zero means the file ended before `length` bytes were read, and counts as a short read,
        // like an error.
        if (got <= 0) return false;
        at += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint32_t>(got);
    }
    return true;
}

bool PlatformFindOwnResource(const char*, const uint8_t**, uint32_t*) { return false; }

void PlatformCloseFile(void* file) {
    if (file) std::fclose(static_cast<FILE*>(file));
}

bool PlatformWriteFile(void* file, const void* data, uint32_t length) {
    return std::fwrite(data, 1, length, static_cast<FILE*>(file)) == length;
}

uint64_t PlatformMilliseconds() {
    timespec now = {};
    // CLOCK_MONOTONIC does not jump when the wall clock is set, so the logged times stay steady.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// `lock` guards job, context, pending and stop; `changed` is broadcast on every change of pending
// or stop, and both the worker thread and the waiters sleep on it.
struct PlatformWorker {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    void (*job)(void*);
    void* context;
    bool pending;  // a job was started and has not finished
    bool stop;
};

namespace {
// Holds the lock except while a job runs. After the job it clears pending and broadcasts so
// PlatformWorkerWait returns. Stop wins over a pending job, which is why PlatformEndWorker waits
// before setting it.
void* RunWorker(void* parameter) {
    auto* worker = static_cast<PlatformWorker*>(parameter);
    pthread_mutex_lock(&worker->lock);
    for (;;) {
        while (!worker->pending && !worker->stop) pthread_cond_wait(&worker->changed, &worker->lock);
        if (worker->stop) break;
        pthread_mutex_unlock(&worker->lock);
        worker->job(worker->context);
        pthread_mutex_lock(&worker->lock);
        worker->pending = false;
        pthread_cond_broadcast(&worker->changed);
    }
    pthread_mutex_unlock(&worker->lock);
    return nullptr;
}
}  // namespace

PlatformWorker* PlatformNewWorker() {
    auto* worker = static_cast<PlatformWorker*>(PlatformAlloc(kMemFixed | kMemZeroInit, sizeof(PlatformWorker)));
    if (!worker) return nullptr;
    pthread_mutex_init(&worker->lock, nullptr);
    pthread_cond_init(&worker->changed, nullptr);
    // When the thread cannot start, the mutex and condition are torn down and the block freed; the
    // null return lets the caller do the work itself.
    if (pthread_create(&worker->thread, nullptr, RunWorker, worker) != 0) {
        pthread_cond_destroy(&worker->changed);
        pthread_mutex_destroy(&worker->lock);
        PlatformFree(worker);
        return nullptr;
    }
    return worker;
}

void PlatformEndWorker(PlatformWorker* worker) {
    // Waits first so the job finishes before stop is set; the join ends the thread before the lock
    // and condition it uses are destroyed.
    PlatformWorkerWait(worker);
    pthread_mutex_lock(&worker->lock);
    worker->stop = true;
    pthread_cond_broadcast(&worker->changed);
    pthread_mutex_unlock(&worker->lock);
    pthread_join(worker->thread, nullptr);
    pthread_cond_destroy(&worker->changed);
    pthread_mutex_destroy(&worker->lock);
    PlatformFree(worker);
}

// The worker reads job and context only after it sees pending set under the same lock, so both are
// in place when it runs.
void PlatformWorkerRun(PlatformWorker* worker, void (*job)(void*), void* context) {
    pthread_mutex_lock(&worker->lock);
    worker->job = job;
    worker->context = context;
    worker->pending = true;
    pthread_cond_broadcast(&worker->changed);
    pthread_mutex_unlock(&worker->lock);
}

void PlatformWorkerWait(PlatformWorker* worker) {
    pthread_mutex_lock(&worker->lock);
    while (worker->pending) pthread_cond_wait(&worker->changed, &worker->lock);
    pthread_mutex_unlock(&worker->lock);
}
