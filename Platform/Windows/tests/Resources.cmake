# Embedded resources: a test program and two libraries that carry resources
# of the same type and id with different bytes, one linked and one loaded at
# run time, plus a large blob generated at build time.
set(_res_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_res_data "${_res_dir}/ResourceTestData")

jov_test(PlatformWindowsResourceTests SOURCES ${_res_dir}/ResourceTest.cpp LINKS PlatformWindows)
if(TARGET PlatformWindowsResourceTests)
  # Writes the large blob; the test recomputes the same bytes.
  add_executable(PlatformWindowsResourceBlobGen ${_res_dir}/ResourceTestBlobGen.cpp)
  set_target_properties(PlatformWindowsResourceBlobGen PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set(_res_large "${CMAKE_CURRENT_BINARY_DIR}/resource_large.bin")
  add_custom_command(OUTPUT "${_res_large}"
    COMMAND PlatformWindowsResourceBlobGen "${_res_large}"
    DEPENDS PlatformWindowsResourceBlobGen
    COMMENT "Generating the large resource test blob"
    VERBATIM)
  add_custom_target(PlatformWindowsResourceLargeBlob DEPENDS "${_res_large}")

  # Test libraries stay out of the program folder, next to the test program.
  add_library(PlatformWindowsResourceTestModule SHARED ${_res_dir}/ResourceTestModule.cpp)
  add_library(PlatformWindowsResourceTestPlugin MODULE ${_res_dir}/ResourceTestPlugin.cpp)
  foreach(lib PlatformWindowsResourceTestModule PlatformWindowsResourceTestPlugin)
    target_link_libraries(${lib} PRIVATE PlatformWindows)
    set_target_properties(${lib} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY "${JOV_TEST_BIN_DIR}"
      CXX_VISIBILITY_PRESET hidden
      INSTALL_RPATH "${JOV_PROGRAM_DIR}")
  endforeach()

  jov_embed_resource(TARGET PlatformWindowsResourceTests TYPE ZIPRES ID 135 FILE ${_res_data}/program_zipres.bin)
  jov_embed_resource(TARGET PlatformWindowsResourceTests TYPE XML ID Skin.Main FILE ${_res_data}/skin_main.xml)
  jov_embed_resource(TARGET PlatformWindowsResourceTests TYPE PNG ID 7 FILE ${_res_data}/empty.bin)
  jov_embed_resource(TARGET PlatformWindowsResourceTests TYPE 10 ID 2 FILE "${_res_large}"
    DEPENDS PlatformWindowsResourceLargeBlob)
  jov_embed_resource(TARGET PlatformWindowsResourceTestModule TYPE ZIPRES ID 135 FILE ${_res_data}/module_zipres.bin)
  jov_embed_resource(TARGET PlatformWindowsResourceTestModule TYPE XML ID 105 FILE ${_res_data}/module_strings.xml)
  jov_embed_resource(TARGET PlatformWindowsResourceTestPlugin TYPE ZIPRES ID 135 FILE ${_res_data}/plugin_zipres.bin)

  target_link_libraries(PlatformWindowsResourceTests PRIVATE PlatformWindowsResourceTestModule ${CMAKE_DL_LIBS})
  add_dependencies(PlatformWindowsResourceTests PlatformWindowsResourceTestPlugin)
  set_property(TARGET PlatformWindowsResourceTests APPEND PROPERTY INSTALL_RPATH "$ORIGIN")
  target_compile_definitions(PlatformWindowsResourceTests PRIVATE
    RESOURCE_TEST_DATA="${_res_data}"
    RESOURCE_TEST_PLUGIN="$<TARGET_FILE:PlatformWindowsResourceTestPlugin>"
    RESOURCE_TEST_PLUGIN_NAME="$<TARGET_FILE_NAME:PlatformWindowsResourceTestPlugin>")
endif()
