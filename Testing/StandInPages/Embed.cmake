# Writes the page files of this folder into a C++ header, one constant
# each, so that the stand-in needs no files at run time.
#   cmake -DFOLDER=<this folder> -DOUTPUT=<header> -P Embed.cmake
file(GLOB files "${FOLDER}/*.html" "${FOLDER}/*.css" "${FOLDER}/*.js")
list(SORT files)
set(text "// Made from Testing/StandInPages by Embed.cmake at build time.\n#pragma once\n\n#include <string_view>\n\nnamespace jov::testing::page_files {\n")
foreach(file IN LISTS files)
  file(READ "${file}" content)
  if(content MATCHES "\\)JOVPAGE\"")
    message(FATAL_ERROR "${file} holds the raw-string delimiter")
  endif()
  get_filename_component(name "${file}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(APPEND text "\ninline constexpr std::string_view ${id} = R\"JOVPAGE(${content})JOVPAGE\";\n")
endforeach()
string(APPEND text "\n}  // namespace jov::testing::page_files\n")
file(WRITE "${OUTPUT}" "${text}")
