#pragma once
// The clock the demo gives the AI library: seconds since calibration.
//
// The time always comes from the monotonic clock, kept as a double so that it stays fine over
// long runs. Which source the clock would trust (the processor's time-stamp counter, the
// system's high-resolution counter or the millisecond tick count) is still decided from the
// processor's identification, so that the decision can be checked on any machine; the monotonic
// clock stands in for each of them.

#include <cstdint>

// What the processor identification instruction tells about the machine, as raw words.
struct ProcessorFacts {
    int processorCount = 1;
    bool identificationAvailable = false; // the instruction exists
    uint32_t maxBasicLeaf = 0;            // leaf 0: eax
    uint32_t vendor[3] = {};              // leaf 0: ebx, edx, ecx ("GenuineIntel" ...)
    uint32_t signature = 0;               // leaf 1: eax
    uint32_t brandIndexWord = 0;          // leaf 1: ebx
    uint32_t featureWord = 0;             // leaf 1: edx
    uint32_t maxExtendedLeaf = 0;         // leaf 0x80000000: eax
    uint32_t brand[12] = {};              // leaves 0x80000002 to 0x80000004: eax, ebx, ecx, edx
    uint32_t powerWord = 0;               // leaf 0x80000007: edx
};

enum class ClockSource { TimeStampCounter, PerformanceCounter, TickCount };

// Runs the identification instruction for the leaf; 0 when the processor has none.
int ReadProcessorId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
// The facts of this machine.
ProcessorFacts ReadProcessorFacts();

class HiResTimer {
public:
    // Chooses the source and takes the start time.
    static void Calibrate();
    // Seconds since calibration; calibrates first when that has not happened.
    static double GetTime();
    // 1 when this machine's time-stamp counter may be trusted.
    static int IsTimeStampCounterReliable();
    // The same decision on given facts.
    static int IsTimeStampCounterReliable(const ProcessorFacts& facts);
    // The time-stamp counter when it is reliable, else the high-resolution counter when there is
    // one, else the tick count.
    static ClockSource ChooseSource(const ProcessorFacts& facts, bool performanceCounter);

    static bool IsCalibrated();
    static ClockSource GetSource();
    // Back to the state before calibration.
    static void Reset();
};

// The library's clock word: GetTime as a float.
float HiResClock(void* argument);
