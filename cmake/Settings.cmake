# Defaults of the suite's settings (site addresses, secrets, markers...).
# Each is a cache variable, so a build can set its own; at run time a
# settings file in the program folder overrides them (see UtilityLib/CSettings.h).
set(JOV_SETTING_TRACE_MARKER_NAME "9c4e1f7a2b6d8e03a5c7f1b9d2e4a6c8" CACHE STRING
    "Name of the file in the program folder whose presence turns trace logging on (32 lower-case hex characters)")

set(JOV_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/SettingsDefaults.h.in" "${JOV_GENERATED_DIR}/SettingsDefaults.h" @ONLY)
