/*
 * Supplies seconds since a start time and records which clock source the processor would justify.
 * Calibrate gathers the processor facts, lets ChooseSource judge them and then stores the start
 * reading; GetTime subtracts that reading from the monotonic clock. The recorded source never
 * changes how time is read. All of this shares g_timer, so Calibrate or Reset moves the zero point
 * for every caller.
 */
#include "demo/HiResTimer.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

struct TimerState {
    int calibrated = 0;
    ClockSource source = ClockSource::TickCount;
    int64_t startNs = 0;
};
TimerState g_timer;

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Counts as high resolution only when the reported step is finer than one millisecond: 1 ns
// passes, while a 4 ms tick (4000000 ns) does not.
bool HasHighResolutionCounter() {
    timespec res{};
    return clock_getres(CLOCK_MONOTONIC, &res) == 0 && res.tv_sec == 0 && res.tv_nsec > 0 &&
           res.tv_nsec < 1000000;
}

// The vendor words hold twelve characters with no terminator, so they are copied and closed before
// the comparison.
bool VendorIs(const ProcessorFacts& f, const char* name) {
    char text[13];
    std::memcpy(text, f.vendor, 12);
    text[12] = '\0';
    return std::strcmp(text, name) == 0;
}

// Intel parts whose counter changes rate with the processor's speed: brand index, lowest and
// highest signature.
struct IntelRow {
    uint32_t brandIndex, low, high;
};
// Both signature bounds are inclusive. With brand index 2, signature 0x68A matches a row, while
// 0x686 falls between the rows and does not.
const IntelRow kIntelRows[] = {
    {0, 0x570, 0x58F}, {0, 0x66A, 0x66A}, {0, 0x66D, 0x66D}, {2, 0x681, 0x681},  {2, 0x68A, 0x68A},
    {2, 0x690, 0x69F}, {6, 0x000, 0xFFF}, {7, 0x000, 0xFFF}, {14, 0xF13, 0xFFF}, {15, 0x000, 0xFFF},
};

// Lower-cases a copy first, so "Mobile" and "MOBILE" both match; the 49th byte ends a brand text
// that fills all 48.
bool BrandSaysMobile(const ProcessorFacts& f) {
    char text[49];
    std::memcpy(text, f.brand, 48);
    text[48] = '\0';
    for (char* c = text; *c; ++c)
        if (*c >= 'A' && *c <= 'Z')
            *c = char(*c - 'A' + 'a');
    return std::strstr(text, "mobile") != nullptr;
}

} // namespace

// When it returns 0 the four outputs are left unwritten, so callers must test the result before
// using them.
int ReadProcessorId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
#if defined(__x86_64__) || defined(__i386__)
#if defined(__i386__)
    if (__get_cpuid_max(0, nullptr) == 0)
        return 0;
#endif
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(leaf, a, b, c, d);
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
    return 1;
#else
    (void)leaf, (void)eax, (void)ebx, (void)ecx, (void)edx;
    return 0;
#endif
}

ProcessorFacts ReadProcessorFacts() {
    ProcessorFacts f;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which is counted as one processor.
    f.processorCount = online > 0 ? int(online) : 1;
    uint32_t a, b, c, d;
    if (!ReadProcessorId(0, &a, &b, &c, &d))
        return f;
    f.identificationAvailable = true;
    f.maxBasicLeaf = a;
    f.vendor[0] = b;
    f.vendor[1] = d;
    f.vendor[2] = c;
    // Each leaf is read only after the reported maximum covers it, because an unsupported leaf can
    // return unrelated data. Skipped fields keep their zero defaults.
    if (f.maxBasicLeaf >= 1 && ReadProcessorId(1, &a, &b, &c, &d)) {
        f.signature = a;
        f.brandIndexWord = b;
        f.featureWord = d;
    }
    if (ReadProcessorId(0x80000000u, &a, &b, &c, &d))
        f.maxExtendedLeaf = a;
    if (f.maxExtendedLeaf >= 0x80000004u)
        for (uint32_t i = 0; i < 3; ++i)
            ReadProcessorId(0x80000002u + i, &f.brand[4 * i], &f.brand[4 * i + 1],
                            &f.brand[4 * i + 2], &f.brand[4 * i + 3]);
    if (f.maxExtendedLeaf >= 0x80000007u && ReadProcessorId(0x80000007u, &a, &b, &c, &d))
        f.powerWord = d;
    return f;
}

int HiResTimer::IsTimeStampCounterReliable(const ProcessorFacts& f) {
    if (f.processorCount != 1)
        return 0;
    if (!f.identificationAvailable || f.maxBasicLeaf < 1)
        return 0;
    // Bit 4 of the feature word says that the time-stamp counter exists.
    if (!(f.featureWord & (1u << 4)))
        return 0;
    // Keeps the low twelve bits, the form used by the table rows: 0x106A5 becomes 0x6A5.
    const uint32_t signature = f.signature & 0xFFF;
    const uint32_t brandIndex = f.brandIndexWord & 0xFF;
    if (VendorIs(f, "GenuineIntel")) {
        for (const IntelRow& row : kIntelRows)
            if (brandIndex == row.brandIndex && signature >= row.low && signature <= row.high)
                return 0;
        if (f.maxExtendedLeaf >= 0x80000004u && BrandSaysMobile(f))
            return 0;
        return 1;
    }
    if (VendorIs(f, "AuthenticAMD")) {
        // Frequency-identification control: the counter follows the processor's speed.
        if (f.maxExtendedLeaf >= 0x80000007u && (f.powerWord & (1u << 1)))
            return 0;
        return 1;
    }
    return 1;
}

int HiResTimer::IsTimeStampCounterReliable() {
    return IsTimeStampCounterReliable(ReadProcessorFacts());
}

ClockSource HiResTimer::ChooseSource(const ProcessorFacts& facts, bool performanceCounter) {
    if (IsTimeStampCounterReliable(facts))
        return ClockSource::TimeStampCounter;
    return performanceCounter ? ClockSource::PerformanceCounter : ClockSource::TickCount;
}

void HiResTimer::Calibrate() {
    g_timer.calibrated = 1;
    g_timer.source = ChooseSource(ReadProcessorFacts(), HasHighResolutionCounter());
    // Every source reads the monotonic clock, which needs no rate measurement.
    g_timer.startNs = MonotonicNs();
}

double HiResTimer::GetTime() {
    if (!g_timer.calibrated)
        Calibrate();
    // Subtracts as integers before converting, so a large clock reading costs the small difference
    // no precision.
    return double(MonotonicNs() - g_timer.startNs) * 1e-9;
}

bool HiResTimer::IsCalibrated() {
    return g_timer.calibrated != 0;
}

ClockSource HiResTimer::GetSource() {
    return g_timer.source;
}

void HiResTimer::Reset() {
    // The next GetTime calibrates again, so time restarts near zero.
    g_timer = TimerState();
}

float HiResClock(void*) {
    return float(HiResTimer::GetTime());
}
