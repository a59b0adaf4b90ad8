#pragma once

namespace Brevitor::MicrophonePermission {

// Where the microphone notice's button would lead to allow the microphone. Linux has no such
// pane: access counts as granted, and nothing opens this address here.
inline constexpr const char* settingsURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

} // namespace Brevitor::MicrophonePermission
