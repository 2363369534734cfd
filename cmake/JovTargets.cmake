# Helpers that give every deliverable and test the same shape.

# jov_library(NAME SOURCES... [LINKS targets...]): a shared library of the
# suite, built into the program folder with RPATH $ORIGIN. Only what a header
# marks for export is visible outside the library.
function(jov_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "$ORIGIN")
endfunction()

# jov_program(NAME SOURCES... [LINKS targets...]): a program of the program folder.
function(jov_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
endfunction()

# jov_test(NAME SOURCES... [LINKS targets...] [DISPLAY [DBUS]]): a GoogleTest
# program outside the program folder, registered with CTest. Tests run in
# parallel, so each test program gets its own registry and runtime folders
# under the build tree. DISPLAY: its tests draw and take input, each on a
# virtual X display of its own (Testing/Display/run-on-display.sh), labelled
# "display" (ctest -L display); DBUS adds a D-Bus session of its own.
function(jov_test name)
  cmake_parse_arguments(ARG "DISPLAY;DBUS" "TIMEOUT" "SOURCES;LINKS" ${ARGN})
  if(NOT JOV_BUILD_TESTS OR NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} JovTestMain GTest::gmock Threads::Threads)
  if(ARG_LINKS MATCHES "JOVC")
    # The suite's code finds its program folder through UtilityLib: a
    # private temporary one, never the build tree.
    target_link_libraries(${name} PRIVATE JovTestProgramFolder)
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${JOV_TEST_BIN_DIR}"
    INSTALL_RPATH "${JOV_PROGRAM_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(state "${CMAKE_BINARY_DIR}/test-state/${name}")
  set(labels "")
  if(ARG_DISPLAY)
    # The launcher runs each test (not the listing) under xvfb-run.
    set(launcher "${PROJECT_SOURCE_DIR}/Testing/Display/run-on-display.sh")
    if(ARG_DBUS)
      list(APPEND launcher --dbus)
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
    # A window test skips only when there is no virtual display to be had.
    set(labels LABELS display SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "JOV_STATE_DIR=${state}/state"
      ${labels})
endfunction()
