#pragma once
// Start-up's part of the reporting SDK: configuring it with the installer's
// settings and parameter maps, and stopping its transport manager at exit.

namespace velmora {

// KelvoConfig from the settings and the registry, InitSDK, the common and the
// dynamic parameter maps. Called by Initialize after the global configuration.
void ConfigureReportingSdk();

// Stops the transport manager, waiting at most its stop_wait_ms.
void StopReportingSdk();

}  // namespace velmora
