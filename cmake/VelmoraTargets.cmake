# velmora_library(NAME DIRS dir... [DEPS target...] [EXCLUDE regex])
#
# One static library from the *.cpp files of the given folders (relative to
# the calling CMakeLists.txt), leaving out *_test.cpp, *_fuzz.cpp and main.cpp,
# and the files whose path matches EXCLUDE (a backend of one platform that is
# chosen in a *_posix/*_win file rather than named like one).
# The *_test.cpp files of the same folders become NAME_tests, registered with
# CTest. Headers are included as "folder/file.h" from src/.
#
# Platform seams are file pairs: *_posix.cpp builds only for Linux and
# *_win.cpp only for Windows (tests too: *_posix_test.cpp, *_win_test.cpp).
# Properties of every test: VELMORA_TESTING=1, and on Linux a runtime folder
# inside the build tree, so the lock and shared-block files that named
# mutexes and shared blocks leave stay out of the user's runtime folder and
# /tmp. (Two properties rather than one list: gtest_discover_tests splits
# list values.)
set(VELMORA_TEST_PROPERTIES ENVIRONMENT "VELMORA_TESTING=1")
if(NOT WIN32)
  set(VELMORA_TEST_RUNTIME_DIR ${PROJECT_BINARY_DIR}/test-runtime)
  file(MAKE_DIRECTORY ${VELMORA_TEST_RUNTIME_DIR})
  file(CHMOD ${VELMORA_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  list(APPEND VELMORA_TEST_PROPERTIES ENVIRONMENT_MODIFICATION "XDG_RUNTIME_DIR=set:${VELMORA_TEST_RUNTIME_DIR}")
endif()

function(velmora_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(srcs)
  set(tests)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    foreach(f ${found})
      if(WIN32 AND f MATCHES "_posix(_test)?\\.cpp$")
        continue()
      elseif(NOT WIN32 AND f MATCHES "_win(_test)?\\.cpp$")
        continue()
      elseif(ARG_EXCLUDE AND f MATCHES "${ARG_EXCLUDE}")
        continue()
      endif()
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      elseif(NOT f MATCHES "(_fuzz|/main)\\.cpp$")
        list(APPEND srcs ${f})
      endif()
    endforeach()
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(BUILD_TESTING AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} velmora_testing ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ${VELMORA_TEST_PROPERTIES})
  endif()
endfunction()
