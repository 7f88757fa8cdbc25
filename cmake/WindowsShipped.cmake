# The load-time settings of every shipped Windows program:
#
#   velmora_shipped_program(TARGET)
#
# - DLLs from System32 only: src/startup/windows/system32_only.cpp brings the
#   load configuration (DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
#   for the imports) and narrows the run-time search path to System32
#   before any other start-up code; cmake/set_load_config.py then points the
#   header's LOAD_CONFIG directory at the structure, which Debian 12's ld
#   does not do itself. It runs after the link and before velmora_sign, so
#   call this before velmora_sign.
# - TERMINAL_SERVER_AWARE (--tsaware): Remote Desktop hosts run the program
#   as it is, without the compatibility shims for programs that predate them.
#
# velmora_program_resources calls it, so each shipped program gets it with
# its icon and version information.

function(velmora_shipped_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/startup/windows/system32_only.cpp)
  target_link_options(${target} PRIVATE -Wl,--tsaware)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/set_load_config.py
            $<TARGET_FILE:${target}>
    COMMENT "Setting the load configuration of $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
