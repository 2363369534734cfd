# Packs the program folder into the installer's payload: every file at the
# top of PROGRAM_DIR (programs, libraries, configuration) and the page
# engine's bridge folder ("pagebridge") under "VYLInstall/",
# nothing a run leaves there (log, Users, Cache, tmp folders, run-time
# settings). Written beside OUTPUT and renamed, so no reader sees half a zip.
#   cmake -DPROGRAM_DIR=... -DSTAGE_DIR=... -DOUTPUT=... -P MakePayload.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var PROGRAM_DIR STAGE_DIR OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "MakePayload: ${var} is required")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE_DIR}")
file(MAKE_DIRECTORY "${STAGE_DIR}/VYLInstall")
file(GLOB _files LIST_DIRECTORIES false "${PROGRAM_DIR}/*")
set(_skip JOVCSuite.settings ClientConfig.ini)
foreach(f IN LISTS _files)
  get_filename_component(name "${f}" NAME)
  if(name IN_LIST _skip OR name MATCHES "^\\." OR IS_SYMLINK "${f}")
    continue()
  endif()
  file(COPY "${f}" DESTINATION "${STAGE_DIR}/VYLInstall" FILE_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
# The page bridge the page engine loads into its web processes.
if(IS_DIRECTORY "${PROGRAM_DIR}/pagebridge")
  file(COPY "${PROGRAM_DIR}/pagebridge" DESTINATION "${STAGE_DIR}/VYLInstall" FILE_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
# Configuration files are not programs.
file(GLOB _configs "${STAGE_DIR}/VYLInstall/*.fig")
foreach(f IN LISTS _configs)
  file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}.tmp" --format=zip "--mtime=2020-01-01 00:00:00 UTC" VYLInstall
  WORKING_DIRECTORY "${STAGE_DIR}"
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "MakePayload: packing failed (${_result})")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE_RECURSE "${STAGE_DIR}")
