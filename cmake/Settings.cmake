# Deployment settings: compiled-in defaults that an environment variable of the
# same name overrides at run time (src/platform/settings.h reads them).
set(VELMORA_UPDATE_HOST "https://update.velmora.example" CACHE STRING "update service base URL")
set(VELMORA_UPDATE_TEST_HOST "https://update-test.velmora.example" CACHE STRING "update service test base URL")
set(VELMORA_CA_FILE "" CACHE STRING "extra CA file for HTTPS")
set(VELMORA_REPORT_HOST "report.velmora.example" CACHE STRING "reporting service host")
set(VELMORA_REPORT_PORT "8081" CACHE STRING "reporting service port")
set(VELMORA_REPORT_PUBLIC_KEY "" CACHE STRING "PEM file of the reporting service's public key")
set(VELMORA_APP_KEY "VLMRINSTALL00001" CACHE STRING "reporting application key")
set(VELMORA_DEBUG_APP_KEY "VLMRINSTALLDBG01" CACHE STRING "reporting application key in debug mode")
set(VELMORA_FALLBACK_SESSION_KEY "" CACHE STRING "fallback session key (hex)")
set(VELMORA_FALLBACK_WRAPPED_KEY "" CACHE STRING "fallback RSA-wrapped session key (base64)")
set(VELMORA_FEEDBACK_URL "https://support.velmora.example/feedback" CACHE STRING "feedback page")
set(VELMORA_AVATAR_URL "https://support.velmora.example/avatar.png" CACHE STRING "feedback avatar")
set(VELMORA_AGREEMENT_URL "https://www.velmora.example/agreement" CACHE STRING "user agreement page")
set(VELMORA_PRIVACY_URL "https://www.velmora.example/privacy" CACHE STRING "privacy policy page")
set(VELMORA_SETTING_NAMES
    VELMORA_UPDATE_HOST VELMORA_UPDATE_TEST_HOST VELMORA_CA_FILE VELMORA_REPORT_HOST
    VELMORA_REPORT_PORT VELMORA_REPORT_PUBLIC_KEY VELMORA_APP_KEY VELMORA_DEBUG_APP_KEY
    VELMORA_FALLBACK_SESSION_KEY VELMORA_FALLBACK_WRAPPED_KEY VELMORA_FEEDBACK_URL
    VELMORA_AVATAR_URL VELMORA_AGREEMENT_URL VELMORA_PRIVACY_URL)
set(VELMORA_SETTINGS_TABLE "")
foreach(n ${VELMORA_SETTING_NAMES})
  string(APPEND VELMORA_SETTINGS_TABLE "    {\"${n}\", R\"velmora(${${n}})velmora\"},\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/src/platform/settings_table.inc.in
               ${PROJECT_BINARY_DIR}/generated/platform/settings_table.inc @ONLY)
