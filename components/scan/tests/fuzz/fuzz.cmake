# The DNS name reader under libFuzzer. The project builds with GCC, so this target is
# compiled by clang directly, and only when clang is installed; CTest runs it briefly.
find_program(ZANTRY_CLANGXX NAMES clang++ clang++-14)
if(NOT ZANTRY_CLANGXX OR NOT ZANTRY_BUILD_TESTS)
  return()
endif()

set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/dns_name_fuzzer)
set(fuzz_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/dns_name_fuzzer.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dns_name.cc
  ${PROJECT_SOURCE_DIR}/common/text.cc)
add_custom_command(
  OUTPUT ${fuzzer}
  COMMAND ${ZANTRY_CLANGXX} -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${PROJECT_SOURCE_DIR} ${fuzz_sources} -o ${fuzzer}
  DEPENDS ${fuzz_sources} ${CMAKE_CURRENT_SOURCE_DIR}/dns_name.h ${PROJECT_SOURCE_DIR}/common/text.h
  COMMENT "Building the DNS name fuzzer with clang"
  VERBATIM)
add_custom_target(scan_dns_name_fuzzer ALL DEPENDS ${fuzzer})

# New inputs go to the build folder's corpus, never the committed seeds.
set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/dns_name_fuzz)
file(MAKE_DIRECTORY ${fuzz_work}/corpus)
add_test(NAME scan_fuzz_dns_name
  COMMAND ${fuzzer} -max_total_time=10 -max_len=600 -artifact_prefix=${fuzz_work}/
          ${fuzz_work}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus)
set_tests_properties(scan_fuzz_dns_name PROPERTIES LABELS unit TIMEOUT 120)
