// An allocation counter to preload into the real program (LD_PRELOAD): it counts
// the calls of malloc, calloc, realloc, the aligned allocators and operator new
// made on the program's main thread, the one that ticks and paints, and apart
// from them those of every other thread.
//
// Each SIGUSR2 ends a window of counting: the counts since the one before (or
// since the start) are appended as one line to the file MIAULET_ALLOC_REPORT
// names, and counting starts again from zero. A line reads
//
//   main 5 counted 3 exempt 2 malloc 1 calloc 0 realloc 0 aligned 0 new 4 other 7
//
// MIAULET_ALLOC_EXEMPT names, separated by commas, functions of the libraries
// whose allocations are known and not the program's to avoid: a main-thread
// allocation made inside a function whose symbol holds one of the names, with
// none of the program's own code between that function and the allocation, is
// exempt; every other one is counted. So an allocation in a library that the
// program called is the program's, and one that a library makes on its own
// (in the event loop, say) is the library's.
//
// With MIAULET_ALLOC_TRACE=n, the first n allocations the main thread makes in
// each window after the first write their backtraces to stderr, for finding
// where they come from (addr2line turns a module's offset into a line).
//
// What the signal handler does is async-signal-safe: atomic counters,
// formatting by hand and write().
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// glibc's own allocator, under the names it keeps for those who replace malloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

enum Kind { Malloc, Calloc, Realloc, Aligned, New, KindCount };
constexpr const char* KindNames[KindCount] = {"malloc", "calloc", "realloc", "aligned", "new"};

std::atomic<long> mainCounts[KindCount];
std::atomic<long> exemptCount{0};
std::atomic<long> otherCount{0};
pthread_t mainThread;
bool counting = false;
int reportFd = -1;
int tracePerWindow = 0;
std::atomic<int> traceLeft{0};
bool busy = false;  // the main thread's, while it looks at its own stack

// ---------------------------------------------------------------------------
// Where a return address lies

// The program's own code: the executable's segments that hold code.
struct Range {
    std::uintptr_t begin, end;
};
Range programCode[8];
int programRanges = 0;

// The exempt names, each ending in a NUL, the list in an empty one.
char exemptNames[1024];

enum class Place : std::uint8_t { Unknown, Program, Exempt, Library };

// Return addresses seen before, and where they lie: the same few call sites
// come back on every tick, and dladdr reads a whole symbol table.
struct Seen {
    std::uintptr_t address;
    Place place;
};
Seen seen[4096];

bool HasExemptName(const char* symbol)
{
    for (const char* name = exemptNames; *name; name += std::strlen(name) + 1)
        if (std::strstr(symbol, name)) return true;
    return false;
}

Place PlaceOf(void* frame)
{
    const auto address = reinterpret_cast<std::uintptr_t>(frame);
    Seen& slot = seen[(address >> 2) % (sizeof seen / sizeof seen[0])];
    if (slot.address == address && slot.place != Place::Unknown) return slot.place;
    Place place = Place::Library;
    for (int i = 0; i < programRanges; ++i)
        if (address >= programCode[i].begin && address < programCode[i].end) place = Place::Program;
    Dl_info info;
    if (place == Place::Library && dladdr(frame, &info) && info.dli_sname && HasExemptName(info.dli_sname))
        place = Place::Exempt;
    slot = {address, place};
    return place;
}

// Whether the allocation whose stack this is was made inside an exempt function
// before any of the program's code (the counter's own frames come first).
bool Exempt(void* const* frames, int n)
{
    for (int i = 0; i < n; ++i)
        switch (PlaceOf(frames[i])) {
        case Place::Program: return false;
        case Place::Exempt: return true;
        default: break;
        }
    return false;
}

int CollectProgramCode(dl_phdr_info* info, std::size_t, void*)
{
    // The first object is the executable.
    for (int i = 0; i < info->dlpi_phnum && programRanges < 8; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_LOAD && (p.p_flags & PF_X))
            programCode[programRanges++] = {info->dlpi_addr + p.p_vaddr, info->dlpi_addr + p.p_vaddr + p.p_memsz};
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Counting

[[gnu::noinline]] void Count(Kind kind)
{
    if (!counting) return;
    if (!pthread_equal(pthread_self(), mainThread)) {
        otherCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    mainCounts[kind].fetch_add(1, std::memory_order_relaxed);
    const bool trace = traceLeft.load(std::memory_order_relaxed) > 0;
    if (busy || (!trace && !*exemptNames)) return;
    busy = true;
    void* frames[48];
    const int n = backtrace(frames, 48);
    const bool exempt = *exemptNames && Exempt(frames, n);
    if (exempt) exemptCount.fetch_add(1, std::memory_order_relaxed);
    if (trace) {
        traceLeft.fetch_sub(1, std::memory_order_relaxed);
        static const char Counted[] = "miaulet-alloc: main thread allocation:\n";
        static const char Exempted[] = "miaulet-alloc: main thread allocation (exempt):\n";
        [[maybe_unused]] auto w = exempt ? ::write(2, Exempted, sizeof Exempted - 1)
                                         : ::write(2, Counted, sizeof Counted - 1);
        backtrace_symbols_fd(frames + 1, n - 1, 2);
    }
    busy = false;
}

// Appends " name value" to a line being built.
char* Append(char* out, const char* name, long value)
{
    *out++ = ' ';
    for (const char* c = name; *c; ++c)
        *out++ = *c;
    *out++ = ' ';
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? 0 : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

void EndWindow(int)
{
    const int savedErrno = errno;
    long counts[KindCount];
    long total = 0;
    for (int k = 0; k < KindCount; ++k) {
        counts[k] = mainCounts[k].exchange(0, std::memory_order_relaxed);
        total += counts[k];
    }
    const long exempt = exemptCount.exchange(0, std::memory_order_relaxed);
    const long other = otherCount.exchange(0, std::memory_order_relaxed);
    traceLeft.store(tracePerWindow, std::memory_order_relaxed);
    char line[256];
    char* out = Append(line, "main", total);
    out = Append(out, "counted", total - exempt);
    out = Append(out, "exempt", exempt);
    for (int k = 0; k < KindCount; ++k)
        out = Append(out, KindNames[k], counts[k]);
    out = Append(out, "other", other);
    *out++ = '\n';
    // The line without its leading space.
    if (reportFd >= 0) {
        [[maybe_unused]] auto w = ::write(reportFd, line + 1, static_cast<std::size_t>(out - line - 1));
    }
    if (tracePerWindow > 0) {
        static const char Mark[] = "miaulet-alloc: end of window:";
        [[maybe_unused]] auto m = ::write(2, Mark, sizeof Mark - 1);
        [[maybe_unused]] auto w = ::write(2, line, static_cast<std::size_t>(out - line));
    }
    errno = savedErrno;
}

// Before the program's main, on its main thread.
__attribute__((constructor)) void Start()
{
    mainThread = pthread_self();
    if (const char* path = std::getenv("MIAULET_ALLOC_REPORT"); path && *path)
        reportFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (const char* names = std::getenv("MIAULET_ALLOC_EXEMPT"); names && *names) {
        std::size_t n = std::min(std::strlen(names), sizeof exemptNames - 2);
        std::memcpy(exemptNames, names, n);
        for (std::size_t i = 0; i < n; ++i)
            if (exemptNames[i] == ',') exemptNames[i] = '\0';
        dl_iterate_phdr(CollectProgramCode, nullptr);
    }
    const char* trace = std::getenv("MIAULET_ALLOC_TRACE");
    tracePerWindow = trace ? std::atoi(trace) : 0;
    if (tracePerWindow > 0 || *exemptNames) {
        // The first backtrace loads the unwinder, which allocates: not later.
        void* frame[1];
        backtrace(frame, 1);
    }
    struct sigaction sa {};
    sa.sa_handler = EndWindow;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &sa, nullptr);
    counting = true;
}

void* NewOrThrow(std::size_t size)
{
    Count(New);
    for (;;) {
        if (void* p = __libc_malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AlignedNewOrThrow(std::size_t size, std::align_val_t alignment)
{
    Count(New);
    for (;;) {
        if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    Count(Malloc);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    Count(Calloc);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    Count(Realloc);
    return __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    Count(Aligned);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Count(Aligned);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    Count(Aligned);
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

// operator new takes memory from glibc directly, so that each allocation counts
// once; what it returns is freed by glibc's free, as the library's own would be.
void* operator new(std::size_t size) { return NewOrThrow(size); }
void* operator new[](std::size_t size) { return NewOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return NewOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return NewOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return AlignedNewOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AlignedNewOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AlignedNewOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return AlignedNewOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
#include "tests/support/FreeingDeletes.inc"
