# libFuzzer targets of the wire format (VELMORA_FUZZ=ON, clang). Only the wire
# sources they need are compiled, so the fuzz build stays small and fast:
#   wire_answer_fuzz, wire_tagged_reader_fuzz  the fuzz programs
#   wire_fuzz_seeds                            writes their seed corpus
# scripts/fuzz builds and runs them.
if(NOT VELMORA_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VELMORA_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

set(wire_dir ${CMAKE_CURRENT_LIST_DIR})
set(wire_fuzz_sources
    ${wire_dir}/tagged_writer.cpp ${wire_dir}/tagged_reader.cpp ${wire_dir}/packages.cpp
    ${wire_dir}/gzip.cpp ${wire_dir}/aes_cbc.cpp ${wire_dir}/aes_cbc_posix.cpp ${wire_dir}/sealed_body.cpp
    ${wire_dir}/frame.cpp ${wire_dir}/answer.cpp ${wire_dir}/session_key.cpp
    ${wire_dir}/rsa_keys_posix.cpp ${wire_dir}/random_bytes_posix.cpp ${PROJECT_SOURCE_DIR}/src/platform/settings.cpp)
set(wire_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g)

add_library(wire_fuzz_core STATIC ${wire_fuzz_sources})
target_include_directories(wire_fuzz_core PUBLIC ${PROJECT_SOURCE_DIR}/src
                           PRIVATE ${PROJECT_BINARY_DIR}/generated)
target_compile_options(wire_fuzz_core PRIVATE ${wire_fuzz_flags} -fsanitize=fuzzer-no-link)
target_link_libraries(wire_fuzz_core PUBLIC OpenSSL::Crypto ZLIB::ZLIB)

foreach(target answer_decode tagged_reader)
  add_executable(wire_${target}_fuzz ${wire_dir}/${target}_fuzz.cpp)
  target_compile_options(wire_${target}_fuzz PRIVATE ${wire_fuzz_flags} -fsanitize=fuzzer)
  target_link_options(wire_${target}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(wire_${target}_fuzz PRIVATE wire_fuzz_core)
  set_target_properties(wire_${target}_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${PROJECT_BINARY_DIR}/fuzz)
endforeach()

add_executable(wire_fuzz_seeds ${wire_dir}/seed_corpus_fuzz.cpp)
target_compile_options(wire_fuzz_seeds PRIVATE ${wire_fuzz_flags})
target_link_options(wire_fuzz_seeds PRIVATE -fsanitize=address,undefined)
target_link_libraries(wire_fuzz_seeds PRIVATE wire_fuzz_core)
set_target_properties(wire_fuzz_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
