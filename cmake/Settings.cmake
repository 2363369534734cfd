# Defaults of the suite's settings (site addresses, secrets, markers...).
# Each is a cache variable, so a build can set its own; at run time a
# settings file in the program folder overrides them (see UtilityLib/CSettings.h).
#
# Every area of the suite declares its settings in a file of its own under
# cmake/settings/ with jov_setting(KEY VARIABLE DEFAULT DOC).

set(JOV_SETTING_ENTRIES "")

function(jov_setting KEY VARIABLE DEFAULT DOC)
  set(${VARIABLE} "${DEFAULT}" CACHE STRING "${DOC}")
  # Escape for a C string literal.
  set(value "${${VARIABLE}}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(JOV_SETTING_ENTRIES "${JOV_SETTING_ENTRIES}    {\"${KEY}\", \"${value}\"},\n" PARENT_SCOPE)
endfunction()

file(GLOB JOV_SETTING_FILES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/settings/*.cmake")
list(SORT JOV_SETTING_FILES)
foreach(setting_file IN LISTS JOV_SETTING_FILES)
  include("${setting_file}")
endforeach()

set(JOV_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/SettingsDefaults.h.in" "${JOV_GENERATED_DIR}/SettingsDefaults.h" @ONLY)
