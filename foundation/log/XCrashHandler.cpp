// Crash filter over sigaction. Everything the handler needs (dump path bytes, the
// module table, each thread's stack bounds and alternate stack) is prepared when the
// filter is installed, so the handler itself only makes async-signal-safe calls:
// open, write, fsync, close, clock_gettime, syscall(gettid), sigaction, sigprocmask,
// raise and _exit. The dump format is described in docs/crash-dump-format.md.
#include "foundation/log/XCrashHandler.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "foundation/log/XLog.h"
#include "foundation/text/XString.h"
#include "platform/process/AbruptEnd.h"

namespace {

// These signals are all routed to crashFilter, and all are blocked while it runs.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// Has to hold the whole run of the filter, including line buffers of more than 4 KB, the dump
// writer's buffer and the installed callback.
constexpr size_t kAltStackSize = 256 * 1024;
// A faulting access this close to the interrupted stack pointer can only come from
// the stack running out: memory around a healthy stack pointer is always mapped.
constexpr uintptr_t kStackOverflowWindow = 64 * 1024;
// The table is fixed so the handler never allocates. Executable segments past this number are left
// out, and addresses in them then count as belonging to no module.
constexpr size_t kMaxModules = 96;
// Counts frame 0, the interrupted instruction, as well as the return addresses.
constexpr size_t kMaxFrames = 64;
// At most 8192 stack words of 8 bytes are looked at.
constexpr size_t kScanBytes = 64 * 1024;

// Indexed by the numeric value of XWinException, so the order must follow the enum. An entry
// inserted in the middle would shift the text of the values after it.
const char* const kReasonTexts[] = {
    "XWinException::unknownReason",
    "XWinException::accessViolation",
    "XWinException::dataTypeMisalignment",
    "XWinException::breakPoint",
    "XWinException::singleStep",
    "XWinException::arrayBoundsExceeded",
    "XWinException::fltDenormalOperand",
    "XWinException::fltDivideByZero",
    "XWinException::fltInexactResult",
    "XWinException::fltInvalidOperation",
    "XWinException::fltOverflow",
    "XWinException::fltStackCheck",
    "XWinException::fltUnderflow",
    "XWinException::intDivideByZero",
    "XWinException::intOverflow",
    "XWinException::privilegedInstruction",
    "XWinException::inPageError",
    "XWinException::illegalInstruction",
    "XWinException::noncontinuableException",
    "XWinException::stackOverflow",
    "XWinException::invalidDisposition",
    "XWinException::guardPageViolation",
    "XWinException::invalidHandle",
};

// One executable segment, covering [start, end). Offsets in the dump are counted from base, the
// load address of the whole object, not from start.
struct Module {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t base = 0;
    char name[256] = {};
};

// The crash slot and everything prepared for the handler. Installation happens on the
// main thread before other threads exist, so nothing here is locked.
struct CrashSlot {
    XCrashCallback callback;
    // The same path in two forms, set together: UTF-16 for the callback, UTF-8 for open() and the
    // log, so the handler has nothing to convert.
    std::u16string dumpPathW;
    char dumpPath[4096] = {};
    bool hasDumpPath = false;
    Module modules[kMaxModules];
    size_t moduleCount = 0;
};

// Never destroyed: a crash inside another exit handler must still find it intact.
CrashSlot& slot() {
    static CrashSlot* s = new CrashSlot;
    return *s;
}
// Null until the handler is installed. Handler code reads this pointer instead of calling slot(),
// whose first call allocates.
CrashSlot* gSlot = nullptr;

// Id of the thread inside crashFilter, 0 while there is none. It is never set back, because the
// filter ends the process.
std::atomic<long> gHandlingThread{0};

// Stack bounds and alternate stack of one thread. Plain data, so the handler's
// access never runs a thread-local initialiser (which could allocate).
struct ThreadCrashState {
    uintptr_t stackLow;
    uintptr_t stackHigh;
    // Set only for a stack mapped by prepareThreadForCrashHandler; null when the thread already
    // had one from elsewhere, which must not be unmapped here.
    void* altStack;
};
thread_local ThreadCrashState tCrashState = {0, 0, nullptr};

// Gives the alternate stack back when its thread ends; touched only by prepareThreadForCrashHandler.
struct AltStackRelease {
    bool armed = false;
    ~AltStackRelease() {
        if (!armed || !tCrashState.altStack)
            return;
        // The kernel has to forget the stack before it is unmapped, or a signal arriving in
        // between would be delivered onto memory that is gone.
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(tCrashState.altStack, kAltStackSize);
        tCrashState.altStack = nullptr;
    }
};
thread_local AltStackRelease tAltStackRelease;

// True when the page holding `address` is mapped; asks the kernel instead of touching it.
bool pageMapped(uintptr_t address) {
    static unsigned char residency[1];
    void* page = reinterpret_cast<void*>(address & ~uintptr_t(4095));
    // mincore fails for an unmapped page. The residency byte is ignored, so a page that is mapped
    // but not in memory still counts.
    return mincore(page, 1, residency) == 0;
}

long currentThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// A small buffered writer over a descriptor; no allocation, no locks.
struct SafeWriter {
    int fd;
    // Stays false after the first failed write. Later output is still attempted, and writeDump
    // reads the flag once at the end.
    bool ok = true;
    size_t used = 0;
    char buffer[2048];

    explicit SafeWriter(int descriptor) : fd(descriptor) {}
    // write() may take only part of the buffer, so the loop goes on from where it stopped. The
    // buffer is emptied even after a failure, which keeps room for put().
    void flush() {
        size_t off = 0;
        while (off < used) {
            ssize_t n = ::write(fd, buffer + off, used - off);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            off += static_cast<size_t>(n);
        }
        used = 0;
    }
    void put(const char* text, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (used == sizeof buffer)
                flush();
            buffer[used++] = text[i];
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    // Builds all 16 digits and prints the last ones, padded with zeros: hex(0x1F80, 8) gives
    // 00001f80. Higher digits that do not fit the count are dropped.
    void hex(uint64_t value, unsigned digits = 16, bool upper = false) {
        const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char out[16];
        for (unsigned i = 0; i < 16; ++i)
            out[15 - i] = set[(value >> (4 * i)) & 0xF];
        if (digits > 16)
            digits = 16;
        put(out + 16 - digits, digits);
    }
    // Without leading zeros: 0x1a2b takes four digits, and 0 still prints one.
    void hexTrimmed(uint64_t value) {
        unsigned digits = 1;
        while (digits < 16 && (value >> (4 * digits)) != 0)
            ++digits;
        hex(value, digits);
    }
    // Fills the buffer from its end, since the lowest digit comes first. For 305, the characters
    // 5, 0, 3 go to places 23, 22, 21, and three characters are put from place 21.
    void dec(int64_t value) {
        char out[24];
        unsigned n = 0;
        uint64_t v = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
        do {
            out[23 - n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            out[23 - n++] = '-';
        put(out + 24 - n, n);
    }
};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "SIG?";
    }
}

// Also serves as the test of whether a stack word could be a code address: null means it lies in
// no recorded executable segment.
const Module* moduleFor(uintptr_t address) {
    if (!gSlot)
        return nullptr;
    for (size_t i = 0; i < gSlot->moduleCount; ++i)
        if (address >= gSlot->modules[i].start && address < gSlot->modules[i].end)
            return &gSlot->modules[i];
    return nullptr;
}

void putFrame(SafeWriter& w, size_t index, uintptr_t address) {
    w.put("  #");
    w.dec(static_cast<int64_t>(index));
    w.put(" 0x");
    w.hex(address);
    if (const Module* m = moduleFor(address)) {
        w.put(" ");
        w.put(m->name);
        w.put("+0x");
        // With base 0x7f0000000000, address 0x7f0000001a2b prints as +0x1a2b, an offset that stays
        // the same wherever the object is loaded.
        w.hexTrimmed(address - m->base);
    }
    w.put("\n");
}

struct CpuState {
    uintptr_t ip = 0, sp = 0, bp = 0;
    uint32_t fpStatus = 0;
};

// Gives all zeros without a context or on another processor; crashReasonFromSignal takes a stack
// pointer of 0 as unknown.
CpuState cpuState(const void* context) {
    CpuState s;
#if defined(__x86_64__)
    if (!context)
        return s;
    const auto* uc = static_cast<const ucontext_t*>(context);
    s.ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    s.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    s.bp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
    // The x87 status word and mxcsr keep their exception flags in the same low bits, so after the
    // OR one mask tests both.
    if (uc->uc_mcontext.fpregs)
        s.fpStatus = static_cast<uint32_t>(uc->uc_mcontext.fpregs->swd) | uc->uc_mcontext.fpregs->mxcsr;
#else
    (void)context;
#endif
    return s;
}

void writeRegisters(SafeWriter& w, const void* context) {
    w.put("registers:\n");
#if defined(__x86_64__)
    if (!context) {
        w.put("  unavailable\n");
        return;
    }
    const auto* uc = static_cast<const ucontext_t*>(context);
    struct Named {
        const char* name;
        int index;
    };
    static const Named regs[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},    {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},    {"r8", REG_R8},   {"r9", REG_R9},
        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},    {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
        {"cr2", REG_CR2},
    };
    for (const Named& r : regs) {
        w.put("  ");
        w.put(r.name);
        w.put(" 0x");
        w.hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]));
        w.put("\n");
    }
    if (uc->uc_mcontext.fpregs) {
        w.put("  mxcsr 0x");
        w.hex(uc->uc_mcontext.fpregs->mxcsr, 8);
        w.put("\n  fsw 0x");
        w.hex(uc->uc_mcontext.fpregs->swd, 4);
        w.put("\n");
    }
#else
    (void)context;
    w.put("  unavailable\n");
#endif
}

// The faulting thread's call chain: the instruction pointer, then the frame-pointer
// chain; where that is too short (code built without frame pointers), the return
// addresses found by scanning the stack. Only memory between the readable low end
// and the top of the thread's stack is read.
void writeBacktrace(SafeWriter& w, const CpuState& cpu, XWinException reason, uintptr_t fault) {
    size_t index = 0;
    putFrame(w, index++, cpu.ip);
    const ThreadCrashState& t = tCrashState;
    // Happens on threads that never ran prepareThreadForCrashHandler. Without bounds no stack
    // memory is read, and frame 0 remains the only entry.
    if (t.stackHigh == 0) {
        w.put("  (stack bounds of this thread unknown)\n");
        return;
    }
    uintptr_t low = cpu.sp;
    if (reason == XWinException::stackOverflow) {
        const uintptr_t page = 4096;
        // After an overflow the stack pointer may lie in memory that cannot be read, so reading
        // starts at the page above the fault: a fault at 0x70000ff8 gives 0x70001000.
        uintptr_t above = (fault + page) & ~(page - 1);
        if (above > low)
            low = above;
    }
    if (low < t.stackLow)
        low = t.stackLow;
    uintptr_t high = t.stackHigh;
    if (low >= high)
        return;

    // The main thread's stack grows on demand, so the part below its mapped end
    // is checked page by page before it is read.
    size_t chain = 0;
    uintptr_t bp = cpu.bp;
    // A frame is two words, the saved frame pointer and the return address, so 16 bytes must fit
    // below the top. Both words are checked because an aligned pair can straddle two pages.
    while (index < kMaxFrames && bp >= low && bp + 16 <= high && (bp & 7) == 0 && pageMapped(bp) &&
           pageMapped(bp + 8)) {
        const uintptr_t* frame = reinterpret_cast<const uintptr_t*>(bp);
        uintptr_t ret = frame[1];
        if (!moduleFor(ret))
            break;
        putFrame(w, index++, ret);
        ++chain;
        // Callers' frames lie at higher addresses. A saved pointer that does not rise is damage or
        // the end of the chain, and following it could loop.
        if (frame[0] <= bp)
            break;
        bp = frame[0];
    }
    // Two return addresses are taken as proof that the chain works. Otherwise the scan adds its
    // finds after the frames already printed, with the numbering running on.
    if (chain >= 2)
        return;
    w.put("  stack scan:\n");
    uintptr_t end = low + kScanBytes < high ? low + kScanBytes : high;
    for (uintptr_t p = (low + 7) & ~uintptr_t(7); p + 8 <= end && index < kMaxFrames; p += 8) {
        // Asking the kernel once per page is enough: at the first word, then at each page start.
        if ((p & 4095) == 0 || p == ((low + 7) & ~uintptr_t(7))) {
            if (!pageMapped(p)) {
                // Moves to the last word of the unmapped page, so that the loop's step lands on
                // the next one: from 0x5000 to 0x5ff8, then 0x6000.
                p = (p | 4095) + 1 - 8;
                continue;
            }
        }
        uintptr_t value = *reinterpret_cast<const uintptr_t*>(p);
        // Any word that points into executable code is listed, so old return addresses and stored
        // function pointers can appear among the real callers.
        if (moduleFor(value))
            putFrame(w, index++, value);
    }
}

// Returns true only when every write, the sync and the close succeeded. On false a partial file
// may remain, but neither the log nor the callback names it.
bool writeDump(const char* path, int sig, const siginfo_t* info, const void* context, XWinException reason,
               const CpuState& cpu) {
    // A dump left at this path by an earlier crash is overwritten; a newly created file can be
    // read and written by its owner only.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    SafeWriter w(fd);
    uintptr_t fault = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    timespec now{};
    // This clock counts from system start, time asleep included, so the value is the machine's
    // uptime and not the age of the process.
    clock_gettime(CLOCK_BOOTTIME, &now);
    w.put("LUMIDERMA CRASH DUMP 1\n");
    w.put("reason: ");
    w.dec(static_cast<int64_t>(reason));
    w.put(" ");
    w.put(crashReasonText(reason));
    w.put("\nsignal: ");
    w.dec(sig);
    w.put(" ");
    w.put(signalName(sig));
    w.put("\ncode: ");
    w.dec(info ? info->si_code : 0);
    w.put("\nfault address: 0x");
    w.hex(fault);
    w.put("\ninstruction address: 0x");
    w.hex(cpu.ip);
    w.put("\nprocess: ");
    w.dec(getpid());
    w.put("\nthread: ");
    w.dec(currentThreadId());
    w.put("\nuptime ns: ");
    w.dec(static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    w.put("\n");
    writeRegisters(w, context);
    // The fixed part is on disk before the stack is read.
    w.flush();
    w.put("backtrace:\n");
    writeBacktrace(w, cpu, reason, fault);
    w.put("modules:\n");
    if (gSlot) {
        for (size_t i = 0; i < gSlot->moduleCount; ++i) {
            const Module& m = gSlot->modules[i];
            w.put("  0x");
            w.hex(m.start);
            w.put("-0x");
            w.hex(m.end);
            w.put(" base 0x");
            w.hex(m.base);
            w.put(" ");
            w.put(m.name);
            w.put("\n");
        }
    }
    // The last line of a complete dump; a file without it was cut short.
    w.put("end\n");
    w.flush();
    bool ok = w.ok;
    // EINVAL means that the target, such as a pipe, cannot be synced at all, which does not make
    // the dump a failure.
    if (::fsync(fd) != 0 && errno != EINVAL)
        ok = false;
    if (::close(fd) != 0 && errno != EINTR)
        ok = false;
    return ok;
}

// Uses a stack buffer and the log's low-level emit. A null dumpPath leaves out the second line.
void logCrashLines(XWinException reason, uintptr_t address, const char* dumpPath) {
    char line[4096 + 128];
    size_t n = xlog_detail::currentLineHead(line, XLogLevel::error);
    auto append = [&](const char* text) {
        size_t len = std::strlen(text);
        // Text that is too long is cut, which keeps room for the newline added after the last
        // append.
        if (n + len > sizeof line - 2)
            len = sizeof line - 2 - n;
        std::memcpy(line + n, text, len);
        n += len;
    };
    append("[SE-Exception Occurred] Type: ");
    append(crashReasonText(reason));
    append(", Address: 0x");
    char hex[17];
    for (int i = 0; i < 16; ++i)
        hex[15 - i] = "0123456789ABCDEF"[(address >> (4 * i)) & 0xF];
    hex[16] = 0;
    append(hex);
    line[n++] = '\n';
    xlog_detail::emit(line, n);
    if (dumpPath) {
        n = xlog_detail::currentLineHead(line, XLogLevel::error);
        append("Dump file: ");
        append(dumpPath);
        line[n++] = '\n';
        xlog_detail::emit(line, n);
    }
}

// One log line for each file a crash left unfinished (async-signal-safe).
void logSettledFile(const char* target, bool written, void*) {
    char line[PATH_MAX + 160];
    size_t n = xlog_detail::currentLineHead(line, XLogLevel::error);
    for (const char* text :
         {target, written ? " was written: its save was putting it in place as the program ended"
                          : " was not written: its save was stopped as the program ended (a "
                            "file there is unchanged)"}) {
        const size_t length = std::min(std::strlen(text), sizeof line - 1 - n);
        std::memcpy(line + n, text, length);
        n += length;
    }
    line[n++] = '\n';
    xlog_detail::emit(line, n);
}

// Lets the process die of the original signal, so that its parent sees the true cause in the exit
// status.
[[noreturn]] void endProcess(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // The signal is blocked while its handler runs; without this, raise() would only leave it
    // pending.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if raise() did not end the process. It follows the shell convention, for
    // example 139 for SIGSEGV (11).
    _exit(128 + sig);
}

// Runs once per process: classify the crash, write the dump, log it, call the callback, settle
// unfinished saves, then end by the same signal. The dump comes before the log and the callback so
// that trouble in those cannot cost it.
void crashFilter(int sig, siginfo_t* info, void* context) {
    long self = currentThreadId();
    long expected = 0;
    // On failure the exchange stores the current owner's id in expected, which tells a crash
    // within the filter from one on another thread.
    if (!gHandlingThread.compare_exchange_strong(expected, self)) {
        // A crash inside the filter ends the process at once; another thread that
        // crashes meanwhile waits for the first one to end the process.
        if (expected == self)
            endProcess(sig);
        for (;;) {
            timespec pause{1, 0};
            nanosleep(&pause, nullptr);
        }
    }
    CpuState cpu = cpuState(context);
    uintptr_t fault = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    XWinException reason = crashReasonFromSignal(sig, info ? info->si_code : 0, fault, cpu.sp, cpu.fpStatus);
    const ThreadCrashState& t = tCrashState;
    // Catches overflows that the stack-pointer test missed, by the thread's own bounds: from 1 MB
    // below the low end to one page above it. With a low end of 0x7f0000100000, faults from
    // 0x7f0000000000 up to, but not including, 0x7f0000101000 count.
    if (reason == XWinException::accessViolation && sig == SIGSEGV && t.stackHigh != 0 &&
        fault + (1u << 20) >= t.stackLow && fault < t.stackLow + 4096)
        reason = XWinException::stackOverflow;

    bool written = false;
    if (gSlot && gSlot->hasDumpPath)
        written = writeDump(gSlot->dumpPath, sig, info, context, reason, cpu);
    // An exception from the callback must not leave the handler: settling the files and ending the
    // process still have to follow.
    try {
        // Reports where the code was; the fault address stands in when the instruction pointer is
        // 0.
        logCrashLines(reason, cpu.ip ? cpu.ip : fault, written ? gSlot->dumpPath : nullptr);
        if (gSlot && gSlot->callback)
            gSlot->callback(reason, written ? gSlot->dumpPathW.c_str() : nullptr);
    } catch (...) {
    }
    // The files a save was writing are removed (or put in place when that had begun), exiftool is ended.
    abruptend::settle(logSettledFile, nullptr);
    endProcess(sig);
}

// Called by dl_iterate_phdr for each loaded object; returning 0 asks for the next. An object with
// several executable segments takes several entries that share one base.
int collectModule(dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<CrashSlot*>(data);
    for (int i = 0; i < info->dlpi_phnum && s->moduleCount < kMaxModules; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X))
            continue;
        Module& m = s->modules[s->moduleCount++];
        m.base = info->dlpi_addr;
        m.start = info->dlpi_addr + ph.p_vaddr;
        m.end = m.start + ph.p_memsz;
        // The main program is reported with an empty name, so its path is read from /proc instead.
        const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : nullptr;
        char exe[sizeof m.name];
        if (!name) {
            ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            // readlink does not terminate its result; if it fails, the name becomes empty.
            exe[n > 0 ? n : 0] = 0;
            name = exe;
        }
        size_t len = std::strlen(name);
        if (len > sizeof m.name - 1)
            len = sizeof m.name - 1;
        std::memcpy(m.name, name, len);
        m.name[len] = 0;
    }
    return 0;
}

} // namespace

const char* crashReasonText(XWinException reason) {
    auto v = static_cast<uint32_t>(reason);
    // Values past the table read as the unknown reason: with 23 entries, 22 is the last with a
    // text of its own.
    return v < std::size(kReasonTexts) ? kReasonTexts[v] : kReasonTexts[0];
}

// Depends only on its arguments, not on the crash slot or thread state, so crashFilter refines the
// result afterwards with the thread's stack bounds.
XWinException crashReasonFromSignal(int sig, int code, uintptr_t fault, uintptr_t sp, uint32_t fpStatus) {
    switch (sig) {
    case SIGSEGV:
        if (code == SEGV_BNDERR)
            return XWinException::arrayBoundsExceeded;
        // With sp 0x7ffd00010000, a fault at 0x7ffd0000fff8 is an overflow, while one at 0x10 is
        // an access violation. Adding the window on both sides avoids a subtraction that would
        // wrap for small addresses.
        if (sp != 0 && fault + kStackOverflowWindow >= sp && fault < sp + kStackOverflowWindow)
            return XWinException::stackOverflow;
        return XWinException::accessViolation;
    case SIGBUS:
        // Bus errors other than misalignment are mostly pages that could not be supplied, such as
        // a mapped file that has been shortened.
        return code == BUS_ADRALN ? XWinException::dataTypeMisalignment : XWinException::inPageError;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return XWinException::intDivideByZero;
        case FPE_INTOVF:
            return XWinException::intOverflow;
        case FPE_FLTDIV:
            return XWinException::fltDivideByZero;
        case FPE_FLTOVF:
            return XWinException::fltOverflow;
        case FPE_FLTUND:
            return XWinException::fltUnderflow;
        case FPE_FLTRES:
            return XWinException::fltInexactResult;
        case FPE_FLTINV:
            // The x87 stack-fault flag marks a register stack over- or underflow.
            return (fpStatus & 0x40u) ? XWinException::fltStackCheck : XWinException::fltInvalidOperation;
        case FPE_FLTSUB:
            return XWinException::arrayBoundsExceeded;
        default:
            // The denormal-operand flag (bit 1 of both status words) has no code of its own.
            return (fpStatus & 0x2u) ? XWinException::fltDenormalOperand : XWinException::unknownReason;
        }
    case SIGILL:
        if (code == ILL_PRVOPC || code == ILL_PRVREG)
            return XWinException::privilegedInstruction;
        if (code == ILL_BADSTK)
            return XWinException::stackOverflow;
        return XWinException::illegalInstruction;
    case SIGTRAP:
        // Only stepping, hardware breakpoints and branch traps count as single steps; other codes,
        // including that of an int3 instruction, count as a breakpoint.
        if (code == TRAP_TRACE || code == TRAP_HWBKPT || code == TRAP_BRANCH)
            return XWinException::singleStep;
        return XWinException::breakPoint;
    default:
        // SIGABRT: abort(), failed assertions and uncaught C++ exceptions.
        return XWinException::unknownReason;
    }
}

// Must run on the thread it prepares, since it fills that thread's own state. Calling it again is
// harmless: known bounds and an existing alternate stack are kept.
void prepareThreadForCrashHandler() {
    ThreadCrashState& t = tCrashState;
    // This first use of the thread-local object on a thread also registers its destructor, which
    // gives the stack back at thread end.
    tAltStackRelease.armed = true;
    if (t.stackHigh == 0) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
                // The attribute reports the lowest address, so the sum is the exclusive upper end.
                t.stackLow = reinterpret_cast<uintptr_t>(addr);
                t.stackHigh = t.stackLow + size;
            }
            pthread_attr_destroy(&attr);
        }
    }
    // An alternate stack that is already set, ours from an earlier call or someone else's, is left
    // in place.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp)
        return;
    void* mem =
        mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    // The thread goes on without an alternate stack. Other crashes can still be handled there, but
    // after an overflow the filter has no stack to run on.
    if (mem == MAP_FAILED) {
        logMessage(XLogLevel::error, "", "Failed to map the alternate signal stack: errno %d", errno);
        return;
    }
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        logMessage(XLogLevel::error, "", "Failed to set the alternate signal stack: errno %d", errno);
        munmap(mem, kAltStackSize);
        return;
    }
    t.altStack = mem;
}

// Can be called again: the callback is replaced and the module table rebuilt, while a null, empty
// or overlong path leaves the earlier dump path in force.
void installCrashHandler(XCrashCallback callback, const char16_t* dumpPath) {
    CrashSlot& s = slot();
    gSlot = &s;
    s.callback = std::move(callback);
    if (dumpPath && *dumpPath) {
        std::string utf8 = utf16ToUTF8(dumpPath);
        // Strictly less, because the terminator is copied too: 4095 bytes is the longest path that
        // fits.
        if (utf8.size() < sizeof s.dumpPath) {
            s.dumpPathW = dumpPath;
            std::memcpy(s.dumpPath, utf8.c_str(), utf8.size() + 1);
            s.hasDumpPath = true;
        } else {
            logMessage(XLogLevel::error, "", "Crash dump path too long (%zu bytes); keeping the previous one",
                       utf8.size());
        }
    }
    // Objects loaded after this point are missing from the table until the handler is installed
    // again, and their frames would be printed without a name or dropped.
    s.moduleCount = 0;
    dl_iterate_phdr(&collectModule, &s);
    prepareThreadForCrashHandler();
    // Touch the clock and thread-id paths once so nothing is resolved lazily in the handler.
    char head[64];
    (void)xlog_detail::currentLineHead(head, XLogLevel::error);

    struct sigaction sa {};
    sa.sa_sigaction = &crashFilter;
    // SA_ONSTACK moves the filter to the alternate stack of the crashing thread; a thread without
    // one runs it on its ordinary stack.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaddset(&sa.sa_mask, sig);
    // Comes last, so that the slot, the module table and this thread's alternate stack are ready
    // before the first signal can reach the filter.
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
}
