/*
 * Provides the Windows side of the platform layer: local-heap memory, the thread's last error,
 * exact ANSI/UTF-16 conversion, case-insensitive comparison, positioned file reads and writes,
 * bounds-checked access to a resource of the running image, a millisecond clock and a worker
 * thread that runs one job at a time. File and thread calls go through g_win32 so that tests can
 * make them fail. A worker is made by PlatformNewWorker, handed a job by PlatformWorkerRun,
 * awaited by PlatformWorkerWait and ended by PlatformEndWorker. All of these share the worker's
 * lock, condition variable and pending and stop flags.
 */
#include "platform/platform.h"
#include "platform/worker_threads.h"

#include <windows.h>
#include <mbstring.h>

#include "platform/win32_api.h"

namespace {
void* WinAlloc(uint32_t flags, size_t bytes) { return LocalAlloc(flags, bytes); }
void* WinReAlloc(void* block, size_t bytes, uint32_t flags) { return LocalReAlloc(block, bytes, flags); }
void WinRelease(void* block) { LocalFree(block); }
}  // namespace

// Sends the platform's allocations to the local heap; WinReAlloc takes the block and size before
// the flags.
PlatformMemory g_platformMemory = {WinAlloc, WinReAlloc, WinRelease};

uint32_t PlatformLastError() { return GetLastError(); }
void PlatformSetLastError(uint32_t code) { SetLastError(code); }

// With `out` null the size passed is 0, so the call only reports how many bytes the text needs,
// which lets callers size a buffer first.
int PlatformUtf16ToAnsi(const char16_t* text, int units, char* out, int outSize) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text);
    // A UTF-8 ANSI code page has no default character and refuses the flag;
    // there only unpaired surrogates fail to convert exactly.
    if (GetACP() == CP_UTF8) {
        int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, out, out ? outSize : 0, nullptr,
                                          nullptr);
        // WideCharToMultiByte returns 0 both on failure and for empty input; `units != 0` tells
        // them apart, so empty text gives 0 rather than -1.
        return written == 0 && units != 0 ? -1 : written;
    }
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS stops a character from being mapped to a look-alike; such a character
    // becomes the default character and sets usedDefault instead.
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, units, out, out ? outSize : 0, nullptr,
                                      &usedDefault);
    if (usedDefault || (written == 0 && units != 0)) return -1;
    return written;
}

bool PlatformAnsiToUtf16(const char* text, char16_t* out, int outUnits) {
    // `out` is untouched when it has no room; otherwise it always ends terminated, because -1
    // converts the terminator too and a failure writes an empty string.
    if (outUnits <= 0) return false;
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out), outUnits);
    if (units <= 0) out[0] = 0;
    return units > 0;
}

int PlatformCompareNoCase(const char* a, const char* b) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b));
}

// Through the seam table, so that tests can make a read fail or fall short.
bool PlatformReadFileAt(void* file, uint64_t offset, void* out, uint32_t length) {
    // The 64-bit offset is split into OVERLAPPED's halves, so the read happens at that position
    // and not at the handle's file pointer; for example, 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1. A short read counts as failure.
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return g_win32.ReadFile(file, out, length, &got, &position) && got == length;
}

// A resource's data entry is a bare address and size that the loader does
// not check, so the bytes are held against the image's mapped extent.
bool PlatformFindOwnResource(const char* name, const uint8_t** data, uint32_t* size) {
    HMODULE image = GetModuleHandleA(nullptr);
    HRSRC resource = image ? FindResourceA(image, name, MAKEINTRESOURCEA(10)) : nullptr;  // RT_RCDATA
    HGLOBAL loaded = resource ? LoadResource(image, resource) : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    if (!bytes) return false;
    DWORD length = SizeofResource(image, resource);
    const auto* base = reinterpret_cast<const uint8_t*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // The second test ensures the offset is at most imageSize before the subtraction, so it cannot
    // wrap; for example, with SizeOfImage 0x5000, data at offset 0x4F00 with length 0x200 is
    // refused because only 0x100 bytes remain.
    uint64_t imageSize = nt->OptionalHeader.SizeOfImage;
    if (bytes < base || static_cast<uint64_t>(bytes - base) > imageSize || length > imageSize - (bytes - base))
        return false;
    *data = bytes;
    *size = length;
    return true;
}

void PlatformCloseFile(void* file) {
    // A null handle is skipped, so callers may close without checking.
    if (file) g_win32.CloseHandle(file);
}

bool PlatformWriteFile(void* file, const void* data, uint32_t length) {
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked also counts as failure.
    return g_win32.WriteFile(file, data, length, &written, nullptr) && written == length;
}

uint64_t PlatformMilliseconds() { return GetTickCount64(); }

// The worker waits on a condition variable rather than on events: under
// Wine an event is a round trip to the server, a condition variable a futex,
// and the hand-over happens once per piece.
struct PlatformWorker {
    HANDLE thread;
    SRWLOCK lock;
    CONDITION_VARIABLE changed;
    void (*job)(void*);
    void* context;
    bool pending;  // a job was started and has not finished
    bool stop;
};

namespace {
// Holds the lock except while a job runs, so Run and Wait callers never block on the job itself.
// Afterwards it clears pending and wakes every waiter.
DWORD WINAPI RunWorker(void* parameter) {
    auto* worker = static_cast<PlatformWorker*>(parameter);
    AcquireSRWLockExclusive(&worker->lock);
    for (;;) {
        while (!worker->pending && !worker->stop) SleepConditionVariableSRW(&worker->changed, &worker->lock, INFINITE, 0);
        if (worker->stop) break;
        ReleaseSRWLockExclusive(&worker->lock);
        worker->job(worker->context);
        AcquireSRWLockExclusive(&worker->lock);
        worker->pending = false;
        WakeAllConditionVariable(&worker->changed);
    }
    ReleaseSRWLockExclusive(&worker->lock);
    return 0;
}
}  // namespace

PlatformWorker* PlatformNewWorker() {
    // Zero-filling leaves pending and stop false, so the new thread goes straight to sleep. The
    // lock and condition variable are set up before the thread starts because it takes the lock at
    // once.
    auto* worker = static_cast<PlatformWorker*>(PlatformAlloc(kMemFixed | kMemZeroInit, sizeof(PlatformWorker)));
    if (!worker) return nullptr;
    InitializeSRWLock(&worker->lock);
    InitializeConditionVariable(&worker->changed);
    worker->thread = g_win32.CreateThread(nullptr, 0, RunWorker, worker, 0, nullptr);
    if (!worker->thread) {
        PlatformFree(worker);
        return nullptr;
    }
    return worker;
}

void PlatformEndWorker(PlatformWorker* worker) {
    // Waiting first lets a job already handed over run to its end before stop is seen.
    PlatformWorkerWait(worker);
    AcquireSRWLockExclusive(&worker->lock);
    worker->stop = true;
    WakeAllConditionVariable(&worker->changed);
    ReleaseSRWLockExclusive(&worker->lock);
    // The thread reads the worker until it exits, so the block is freed only after the join.
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    PlatformFree(worker);
}

// The worker holds one job: a call made before PlatformWorkerWait has returned replaces job and
// context as they stand.
void PlatformWorkerRun(PlatformWorker* worker, void (*job)(void*), void* context) {
    AcquireSRWLockExclusive(&worker->lock);
    worker->job = job;
    worker->context = context;
    worker->pending = true;
    WakeAllConditionVariable(&worker->changed);
    ReleaseSRWLockExclusive(&worker->lock);
}

// Returns at once when nothing is pending.
void PlatformWorkerWait(PlatformWorker* worker) {
    AcquireSRWLockExclusive(&worker->lock);
    while (worker->pending) SleepConditionVariableSRW(&worker->changed, &worker->lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&worker->lock);
}
