# The Windows build's libraries: zlib from the MinGW sysroot; SQLite,
# SQLiteCpp, pugixml, libcurl (Schannel), the 7-Zip C decoder and GoogleTest
# built by scripts/windows-deps into VELMORA_WINDOWS_DEPS; nlohmann JSON and
# fmt (header-only) from the host's headers, linked into that prefix; cpp-httplib (tests)
# from its source package.
if(NOT EXISTS ${VELMORA_WINDOWS_DEPS}/include/sqlite3.h)
  message(FATAL_ERROR "The Windows libraries are not built in ${VELMORA_WINDOWS_DEPS}: "
                      "run scripts/windows-deps (scripts/build-windows does).")
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
# zlib's static archive, never the import library of zlib1.dll beside it: no
# stock Windows has that DLL, and the loader would stop before main. (A cache
# from before this rule may still name the import library: it is dropped.)
set(ZLIB_USE_STATIC_LIBS ON)
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
  unset(ZLIB_LIBRARY_RELEASE CACHE)
endif()
find_package(ZLIB REQUIRED)
if(ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$" OR NOT ZLIB_LIBRARY_RELEASE MATCHES "\\.a$")
  message(FATAL_ERROR "zlib must be linked statically, found ${ZLIB_LIBRARY_RELEASE}")
endif()
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED CONFIG)
find_package(pugixml REQUIRED CONFIG)
find_package(CURL REQUIRED CONFIG)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                           ${VELMORA_WINDOWS_DEPS}/include)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${VELMORA_WINDOWS_DEPS}/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

add_library(sevenzip::decoder STATIC IMPORTED)
set_target_properties(sevenzip::decoder PROPERTIES
  IMPORTED_LOCATION ${VELMORA_WINDOWS_DEPS}/lib/lib7zdec.a
  INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_WINDOWS_DEPS}/include/7zip)

if(BUILD_TESTING)
  find_package(GTest REQUIRED CONFIG)
  # cpp-httplib for the tests' loopback servers, under the name the Linux
  # build's pkg-config gives it.
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${VELMORA_WINDOWS_DEPS}/include)
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)
endif()
