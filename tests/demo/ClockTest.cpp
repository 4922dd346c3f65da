// The demo's clock: calibration on the first read, monotonic seconds, and the choice among the
// sources from the processor's identification.

#include "demo/HiResTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

void PackText(const char* text, uint32_t* words, size_t wordCount) {
    char bytes[64] = {};
    std::strncpy(bytes, text, sizeof bytes - 1);
    std::memcpy(words, bytes, wordCount * 4);
}

ProcessorFacts Facts(const char* vendor, uint32_t brandIndex, uint32_t signature,
                     const char* brand = "", uint32_t maxExtended = 0x80000008u,
                     uint32_t power = 0) {
    ProcessorFacts f;
    f.processorCount = 1;
    f.identificationAvailable = true;
    f.maxBasicLeaf = 13;
    // The vendor text is laid out ebx, edx, ecx.
    uint32_t words[3];
    PackText(vendor, words, 3);
    f.vendor[0] = words[0];
    f.vendor[1] = words[1];
    f.vendor[2] = words[2];
    f.signature = 0x30000u | signature; // extended family and model bits are not looked at
    f.brandIndexWord = 0x01020300u | brandIndex;
    f.featureWord = 0x178BFBFFu; // with the time-stamp counter (bit 4)
    f.maxExtendedLeaf = maxExtended;
    PackText(brand, f.brand, 12);
    f.powerWord = power;
    return f;
}

struct SourceCase {
    const char* name;
    ProcessorFacts facts;
    int reliable;
};

std::vector<SourceCase> SourceCases() {
    std::vector<SourceCase> cases;
    const char* desktop = "Intel(R) Core(TM) i7 CPU";
    cases.push_back({"IntelDesktop", Facts("GenuineIntel", 0, 0x6F2, desktop), 1});
    ProcessorFacts two = Facts("GenuineIntel", 0, 0x6F2, desktop);
    two.processorCount = 2;
    cases.push_back({"TwoProcessors", two, 0});
    ProcessorFacts none = Facts("GenuineIntel", 0, 0x6F2, desktop);
    none.identificationAvailable = false;
    cases.push_back({"NoIdentification", none, 0});
    ProcessorFacts leaf0 = Facts("GenuineIntel", 0, 0x6F2, desktop);
    leaf0.maxBasicLeaf = 0;
    cases.push_back({"NoLeafOne", leaf0, 0});
    ProcessorFacts noTsc = Facts("GenuineIntel", 0, 0x6F2, desktop);
    noTsc.featureWord &= ~(1u << 4);
    cases.push_back({"NoCounterFeature", noTsc, 0});
    // The rows of parts whose counter follows the speed, at and beside their bounds.
    cases.push_back({"IntelRowLow", Facts("GenuineIntel", 0, 0x570, desktop), 0});
    cases.push_back({"IntelRowHigh", Facts("GenuineIntel", 0, 0x58F, desktop), 0});
    cases.push_back({"IntelPastRow", Facts("GenuineIntel", 0, 0x590, desktop), 1});
    cases.push_back({"IntelSingleSignature", Facts("GenuineIntel", 0, 0x66D, desktop), 0});
    cases.push_back({"IntelOtherBrandIndex", Facts("GenuineIntel", 1, 0x66D, desktop), 1});
    cases.push_back({"IntelBrand2Range", Facts("GenuineIntel", 2, 0x695, desktop), 0});
    cases.push_back({"IntelBrand2Beside", Facts("GenuineIntel", 2, 0x682, desktop), 1});
    cases.push_back({"IntelBrand7Any", Facts("GenuineIntel", 7, 0x123, desktop), 0});
    cases.push_back({"IntelBrand14Below", Facts("GenuineIntel", 14, 0xF12, desktop), 1});
    cases.push_back({"IntelBrand14From", Facts("GenuineIntel", 14, 0xF13, desktop), 0});
    // The brand text, in any letter case, when the extended leaves reach it.
    cases.push_back({"IntelMobileBrand",
                     Facts("GenuineIntel", 0, 0x6F2, "Intel(R) Pentium(R) 4 MOBILE CPU"), 0});
    cases.push_back(
        {"IntelMobileUnread",
         Facts("GenuineIntel", 0, 0x6F2, "Intel(R) Pentium(R) 4 Mobile CPU", 0x80000003u), 1});
    cases.push_back(
        {"AmdSteady", Facts("AuthenticAMD", 0, 0xF48, "AMD Athlon", 0x80000008u, 0), 1});
    cases.push_back({"AmdFrequencyControl",
                     Facts("AuthenticAMD", 0, 0xF48, "AMD Athlon", 0x80000008u, 0x2), 0});
    cases.push_back(
        {"AmdLeafUnread", Facts("AuthenticAMD", 0, 0xF48, "AMD Athlon", 0x80000006u, 0x2), 1});
    // Other makers are trusted, whatever their brand text says.
    cases.push_back({"OtherVendor", Facts("CentaurHauls", 6, 0x6A9, "mobile"), 1});
    return cases;
}

class ClockSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ClockSourceTest, DecidesFromProcessorFacts) {
    const SourceCase& c = GetParam();
    EXPECT_EQ(HiResTimer::IsTimeStampCounterReliable(c.facts), c.reliable);
    // An untrusted counter leaves the high-resolution counter, or the tick count without one.
    EXPECT_EQ(HiResTimer::ChooseSource(c.facts, true),
              c.reliable ? ClockSource::TimeStampCounter : ClockSource::PerformanceCounter);
    EXPECT_EQ(HiResTimer::ChooseSource(c.facts, false),
              c.reliable ? ClockSource::TimeStampCounter : ClockSource::TickCount);
}

INSTANTIATE_TEST_SUITE_P(Facts, ClockSourceTest, ::testing::ValuesIn(SourceCases()),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ClockTest, FirstReadCalibratesAndReadsAreMonotonicSeconds) {
    HiResTimer::Reset();
    ASSERT_FALSE(HiResTimer::IsCalibrated());
    const double first = HiResTimer::GetTime();
    EXPECT_TRUE(HiResTimer::IsCalibrated());
    EXPECT_GE(first, 0.0);

    double last = first;
    for (int i = 0; i < 10000; ++i) {
        const double t = HiResTimer::GetTime();
        ASSERT_GE(t, last);
        last = t;
    }

    // Seconds: a pause measured by the standard steady clock reads the same here.
    const auto before = std::chrono::steady_clock::now();
    const double t0 = HiResTimer::GetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double t1 = HiResTimer::GetTime();
    const double steady =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GE(t1 - t0, 0.019);
    EXPECT_LE(t1 - t0, steady + 1e-6);

    // The library's word gives the same time as a float.
    const double around = HiResTimer::GetTime();
    EXPECT_NEAR(HiResClock(nullptr), around, 0.01);

    // A second calibration starts the count again.
    HiResTimer::Calibrate();
    EXPECT_LT(HiResTimer::GetTime(), t1);
}

} // namespace
