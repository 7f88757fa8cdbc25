# What the engine's Windows tests need besides their sources (included from
# CMakeLists.txt on Windows).

# A component setup program that records its command line and exits with a
# chosen code; packed into the test archives below.
add_executable(recording-setup testdata/recording_setup.cpp)
target_link_libraries(recording-setup PRIVATE shell32)
set_target_properties(recording-setup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# The archives, made by the host's 7z and linked into the test program.
set(fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/archives)
set(fixture_names inner-link tree-copy tree-lzma tree-lzma2 tree-ppmd tree-bcj tree-bcj2 setup-0 setup-1603
                  setup-3221226505 bad-dotdot bad-absolute bad-link-climbs bad-link-absolute bad-link-chain
                  bad-through-link bad-backslash damaged text big-copy big-lzma big-lzma2 big-bcj-lzma2
                  big-bcj-copy many-small damaged-mid-block)
list(TRANSFORM fixture_names PREPEND ${fixture_dir}/ OUTPUT_VARIABLE fixture_files)
list(TRANSFORM fixture_files APPEND .7z)
# The setup program itself, for the archives the pipeline tests make.
list(APPEND fixture_files ${fixture_dir}/recording-setup.exe)
add_custom_command(OUTPUT ${fixture_files}
                   COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/testdata/make_archives.sh ${fixture_dir}
                           $<TARGET_FILE:recording-setup>
                   DEPENDS testdata/make_archives.sh recording-setup
                   COMMENT "Packing the engine's test archives")
add_custom_target(engine_test_archives DEPENDS ${fixture_files})
set_source_files_properties(testdata/archive_fixtures_win.cpp PROPERTIES OBJECT_DEPENDS "${fixture_files}")

target_sources(engine_tests PRIVATE testdata/archive_fixtures_win.cpp testdata/component_archive_win.cpp)
add_dependencies(engine_tests engine_test_archives)
target_include_directories(engine_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(engine_tests PRIVATE VELMORA_FIXTURE_DIR="${fixture_dir}")

# The certificate checks need a TLS far end, which the host serves.
add_executable(https-check testdata/https_check.cpp)
target_link_libraries(https-check PRIVATE engine velmora_testing GTest::gtest_main)
add_test(NAME engine_https_check_against_a_host_tls_server
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/testdata/https_check_test.sh $<TARGET_FILE:https-check>
                 ${PROJECT_SOURCE_DIR}/tests/wine/run)

# The downloads through the system's proxy: the settings are machine-wide and
# other tests' HTTP client reads them, so the program runs in a prefix of its own.
add_executable(proxy-download-check testdata/proxy_download_check.cpp)
target_link_libraries(proxy-download-check PRIVATE engine velmora_testing GTest::gtest_main)
target_include_directories(proxy-download-check PRIVATE ${PROJECT_SOURCE_DIR}/src)
add_test(NAME engine_downloads_through_the_system_proxy
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wine/with-prefix
                 ${PROJECT_SOURCE_DIR}/tests/wine/run $<TARGET_FILE:proxy-download-check>)
