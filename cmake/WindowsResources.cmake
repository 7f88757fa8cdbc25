# The resources every shipped Windows program carries: the product's icon,
# made at build time from the 256-pixel icon picture, and a VERSIONINFO with the
# build's version.
#
#   velmora_program_resources(TARGET DESCRIPTION text [RC file [DEPENDS file...]])
#
# RC names a further resource script of the program (the installer's
# manifest and skin), included into the generated one: one script per
# program, so the linker has a single resource section to place. DEPENDS
# names the files that script reads. A program without a script of its own
# (the command-line tools) gets the tools' manifest, cmake/tool.manifest.
# Each program also gets the load-time settings of cmake/WindowsShipped.cmake;
# call this before velmora_sign.

# VELMORA_VERSION comes from cmake/Version.cmake.
string(REPLACE "." "," VELMORA_VERSION_COMMAS ${VELMORA_VERSION})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VELMORA_ICON ${PROJECT_BINARY_DIR}/resources/velmora.ico)
set(VELMORA_ICON_SOURCE ${PROJECT_SOURCE_DIR}/src/ui/skin/icon/velmora_icon.png)
add_custom_command(
  OUTPUT ${VELMORA_ICON}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_icon.py ${VELMORA_ICON_SOURCE}
          ${VELMORA_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/make_icon.py ${VELMORA_ICON_SOURCE}
  COMMENT "Making the programs' icon from the skin's window icon"
  VERBATIM)
add_custom_target(velmora_icon DEPENDS ${VELMORA_ICON})

function(velmora_program_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;RC" "DEPENDS" ${ARGN})
  set(VELMORA_RC_TARGET ${target})
  set(VELMORA_RC_FILE_NAME ${target}.exe)
  set(VELMORA_RC_DESCRIPTION ${ARG_DESCRIPTION})
  set(depends ${VELMORA_ICON})
  if(ARG_RC)
    set(VELMORA_RC_MORE "#include \"${ARG_RC}\"")
    list(APPEND depends ${ARG_RC} ${ARG_DEPENDS})
  else()
    set(VELMORA_RC_MORE "1 24 \"${PROJECT_SOURCE_DIR}/cmake/tool.manifest\"")
    list(APPEND depends ${PROJECT_SOURCE_DIR}/cmake/tool.manifest)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_resources.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} velmora_icon)
  velmora_shipped_program(${target})
endfunction()
