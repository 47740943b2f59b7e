# The dispatcher under libFuzzer. The project builds with GCC, so this target is compiled
# by clang directly, and only when a clang is installed that can compile libstdc++'s
# <expected> (clang 16 can, but does not announce it: its __cpp_concepts still reads
# 201907, so the value libstdc++ waits for is given here). CTest runs it briefly.
find_program(ZANTRY_CLANGXX16 NAMES clang++-16)
if(NOT ZANTRY_CLANGXX16 OR NOT ZANTRY_BUILD_TESTS)
  return()
endif()

set(here ${CMAKE_CURRENT_SOURCE_DIR})
set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/dispatch_fuzzer)
set(fuzz_sources
  ${here}/tests/fuzz/dispatch_fuzzer.cc
  ${here}/dispatcher.cc
  ${here}/argument_records.cc
  ${here}/answer_records.cc
  ${PROJECT_SOURCE_DIR}/common/json.cc
  ${PROJECT_SOURCE_DIR}/common/json_record.cc)
add_custom_command(
  OUTPUT ${fuzzer}
  COMMAND ${ZANTRY_CLANGXX16} -std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L
          -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -DZANTRY_APP_VERSION="${ZANTRY_VERSION}"
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/platform/include ${fuzz_sources} -lfmt -o ${fuzzer}
  DEPENDS ${fuzz_sources} ${here}/dispatcher.h ${here}/command_call.h ${here}/command_bodies.h
          ${here}/argument_records.h ${here}/answer_records.h ${here}/tests/fake_bodies.h
          ${PROJECT_SOURCE_DIR}/common/json.h ${PROJECT_SOURCE_DIR}/common/json_record.h
  COMMENT "Building the command dispatcher fuzzer with clang"
  VERBATIM)
add_custom_target(commands_dispatch_fuzzer ALL DEPENDS ${fuzzer})

# New inputs go to the build folder's corpus, never the committed seeds.
set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/dispatch_fuzz)
file(MAKE_DIRECTORY ${fuzz_work}/corpus)
add_test(NAME commands_fuzz_dispatch
  COMMAND ${fuzzer} -max_total_time=10 -max_len=4096 -artifact_prefix=${fuzz_work}/
          ${fuzz_work}/corpus ${here}/tests/fuzz/corpus)
set_tests_properties(commands_fuzz_dispatch PROPERTIES LABELS unit TIMEOUT 120)
