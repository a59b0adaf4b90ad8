#pragma once

#include <filesystem>
#include <functional>

namespace BrevitorKit {

// How hot the machine runs, coolest first.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The thermal state from the kernel's thermal zones (`root`/thermal_zone*/ under
// /sys/class/thermal): each zone's "temp" is compared with its trip points
// (trip_point_N_temp and trip_point_N_type), and the worst zone counts. At or above a
// "critical" or "hot" trip: critical; at or above a "passive" trip, where the kernel starts
// throttling: serious; at or above an "active" trip (a fan speeds up): fair; otherwise, and
// whenever no zone can be read, nominal. Files that are missing or hold no number are skipped.
ThermalState readThermalState(const std::filesystem::path& root = "/sys/class/thermal");

// The source the frame pipeline and the capture statistics ask; safe to call from any thread.
using ThermalStateSource = std::function<ThermalState()>;

ThermalStateSource systemThermalState(std::filesystem::path root = "/sys/class/thermal");

} // namespace BrevitorKit
