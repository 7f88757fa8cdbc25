#pragma once
// Start-up's part of the reporting SDK: configuring it with the installer's
// settings and parameter maps, and stopping its transport manager at exit.

#include "report/kelvo_client.h"
#include "report/kelvo_config.h"

namespace velmora {

// KelvoConfig from the settings and the registry, InitSDK, the common and the
// dynamic parameter maps. Called by Initialize after the global configuration.
void ConfigureReportingSdk();

// Stops the transport manager, waiting at most its stop_wait_ms.
void StopReportingSdk();

// The pieces ConfigureReportingSdk hands over: the SDK configuration (debug
// when HKLM product key "DEV_enable_kelvo_debug" is REG_QWORD 1), the common
// parameters every event carries and the parameters computed anew per event.
report::KelvoConfig MakeKelvoConfig();
report::ParamMap CommonReportParams();
report::DynamicParamMap DynamicReportParams();

}  // namespace velmora
