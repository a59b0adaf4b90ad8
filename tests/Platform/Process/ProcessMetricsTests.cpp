/*
 * Measures the CPU time and memory of a process and reads a thermal state. One test watches the
 * real process; the others work from given values or from small file trees laid out like proc and
 * the thermal folder of sysfs. The readers take the root folder as an argument, so exact results
 * can be expected. Missing or unreadable values must give zero or the nominal state, not an error.
 */
#include "BrevitorKit/Platform/Process/ProcessMetrics.h"
#include "BrevitorKit/Platform/Process/ThermalState.h"

#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <unistd.h>

using namespace BrevitorKit;
using BrevitorKit::Testing::TemporaryFolder;
using BrevitorKit::Testing::writeFile;

TEST(ProcessMetrics, TheRealProcessUsesTimeAndMemory)
{
    const auto before = ProcessMetrics::current();
    EXPECT_GT(before.footprintBytes, 0u);
    std::vector<char> touched(64 << 20);
    for (std::size_t i = 0; i < touched.size(); i += 4096) touched[i] = char(i);
    // volatile keeps the loop from being optimised away, so that CPU time really passes.
    volatile double busy = 0;
    for (int i = 0; i < 30'000'000; ++i) busy = busy + i * 1e-9;
    const auto after = ProcessMetrics::current();
    EXPECT_GT(after.cpuSeconds, before.cpuSeconds);
    // 48 of the 64 MiB written must show up, which leaves 16 MiB of room for other changes.
    EXPECT_GE(after.footprintBytes, before.footprintBytes + (48u << 20));
}

TEST(ProcessMetrics, FootprintFromAFakeProcTree)
{
    const auto page = std::uint64_t(sysconf(_SC_PAGESIZE));
    struct Case {
        const char* statm;
        std::uint64_t bytes;
    };
    // The footprint is the second field less the third, in pages: 300 - 100 = 200. The other rows
    // give 0: a missing field, a third larger than the second, a negative number, one beyond 64
    // bits, and 2^64 - 1, which fits but overflows when multiplied by the page size.
    for (const auto& c : {Case{"1000 300 100 5 0 200 0\n", 200 * page}, Case{"garbage", 0}, Case{"1 2", 0},
             Case{"10 5 9 0 0 0 0", 0}, Case{"1 -5 1 0 0 0 0", 0}, Case{"1 99999999999999999999 1", 0},
             Case{"1 18446744073709551615 0", 0}}) {
        TemporaryFolder root;
        writeFile(root / "self" / "statm", c.statm);
        EXPECT_EQ(ProcessMetrics::current(root.path()).footprintBytes, c.bytes) << c.statm;
    }
    TemporaryFolder empty;
    EXPECT_EQ(ProcessMetrics::current(empty.path()).footprintBytes, 0u);
}

TEST(ProcessMetrics, CpuPercent)
{
    const ProcessMetrics a{0, 10}, b{0, 11.5};
    EXPECT_DOUBLE_EQ(ProcessMetrics::cpuPercent(a, b, 1.5), 100);
    EXPECT_DOUBLE_EQ(ProcessMetrics::cpuPercent(a, b, 0), 0);
    EXPECT_DOUBLE_EQ(ProcessMetrics::cpuPercent(a, b, -1), 0);
    // CPU time that runs backwards gives 0, not -75.
    EXPECT_DOUBLE_EQ(ProcessMetrics::cpuPercent(b, a, 2), 0);
    EXPECT_EQ(a, (ProcessMetrics{0, 10}));
}

TEST(ThermalState, TheWorstZoneAgainstItsTrips)
{
    using Zone = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        std::vector<Zone> zones;
        ThermalState expected;
    };
    const Zone cool = {{"temp", "40000"}, {"trip_point_0_type", "passive"}, {"trip_point_0_temp", "90000"}};
    // Temperatures are in thousandths of a degree, and a trip counts once reached: 60000 against
    // 60000. Active gives fair, passive serious, hot and critical both critical. In the worst-zone
    // row 95000 passes the active and passive trips but not 105000, hence serious. In the garbage
    // row the last zone has no temp; taken as 0 it would pass its trip of -5.
    const std::vector<Case> cases = {
        {"no zones", {}, ThermalState::nominal},
        {"below every trip", {cool}, ThermalState::nominal},
        {"an active trip reached",
            {{{"temp", "60000"}, {"trip_point_0_type", "active"}, {"trip_point_0_temp", "60000"}}}, ThermalState::fair},
        {"a passive trip reached, worst zone counts",
            {cool, {{"temp", "95000"}, {"trip_point_0_type", "active"}, {"trip_point_0_temp", "50000"},
                       {"trip_point_1_type", "passive"}, {"trip_point_1_temp", "90000"},
                       {"trip_point_2_type", "critical"}, {"trip_point_2_temp", "105000"}}},
            ThermalState::serious},
        {"hot", {{{"temp", "101000"}, {"trip_point_0_type", "hot"}, {"trip_point_0_temp", "100000"}}}, ThermalState::critical},
        {"critical", {{{"temp", "120000"}, {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "110000"}}},
            ThermalState::critical},
        {"garbage and missing files",
            {{{"temp", "hot!"}, {"trip_point_0_type", "critical"}, {"trip_point_0_temp", "1"}},
                {{"temp", "99999999999999999999999"}, {"trip_point_0_type", "critical"}},
                {{"trip_point_0_type", "critical"}, {"trip_point_0_temp", "-5"}}},
            ThermalState::nominal},
        {"a negative trip", {{{"temp", "-10"}, {"trip_point_0_type", "passive"}, {"trip_point_0_temp", "-20"}}},
            ThermalState::serious},
    };
    for (const auto& c : cases) {
        TemporaryFolder root;
        for (std::size_t i = 0; i < c.zones.size(); ++i)
            for (const auto& [file, text] : c.zones[i])
                writeFile(root / ("thermal_zone" + std::to_string(i)) / file, text + "\n");
        // A neighbour that is no thermal zone and must not disturb the result.
        writeFile(root / "cooling_device0" / "type", "Processor\n");
        EXPECT_EQ(readThermalState(root.path()), c.expected) << c.name;
        // systemThermalState returns a function for the same root; calling it must agree with the
        // direct reading.
        EXPECT_EQ(systemThermalState(root.path())(), c.expected) << c.name;
    }
    EXPECT_EQ(readThermalState("/nonexistent/thermal"), ThermalState::nominal);
}
