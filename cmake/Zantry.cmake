# Shared flags and helpers for every target of the project.

add_library(zantry_flags INTERFACE)
target_compile_options(zantry_flags INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(zantry_flags INTERFACE ${PROJECT_SOURCE_DIR})
if(ZANTRY_SANITIZE)
  # Every undefined-behaviour report stops the process, the type checks of virtual calls
  # too; those alone stay recoverable, so that tests/support/ubsan_suppressions.txt
  # can pass over one that a library without type information makes. scripts/test sets
  # UBSAN_OPTIONS to halt on every other report.
  target_compile_options(zantry_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    -fsanitize-recover=vptr)
  target_link_options(zantry_flags INTERFACE -fsanitize=address,undefined)
endif()

option(ZANTRY_TSAN "Build with ThreadSanitizer" OFF)
if(ZANTRY_TSAN)
  if(ZANTRY_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with ZANTRY_SANITIZE")
  endif()
  # GCC warns that TSan cannot follow std::atomic_thread_fence, which Boost.Asio uses;
  # that is a limit of the tool, not a fault of ours, so it never stops the build.
  target_compile_options(zantry_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  target_link_options(zantry_flags INTERFACE -fsanitize=thread)
endif()

# Off by default, so a new compiler's new warning does not stop a developer's build;
# the test script turns it on for every build it makes.
option(ZANTRY_WERROR "Treat compiler warnings as errors" OFF)
if(ZANTRY_WERROR)
  target_compile_options(zantry_flags INTERFACE -Werror)
endif()

# zantry_library(name SOURCES ... [DEPS ...]): a component library.
function(zantry_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC zantry_flags ${ARG_DEPS})
endfunction()

# zantry_test(name SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest binary registered with CTest.
# Tests labelled "netns" need root and create their own network namespaces.
function(zantry_test name)
  if(NOT ZANTRY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zantry_flags ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  # The discovered tests' properties pass through several list expansions on their way
  # to set_tests_properties: a label list left unescaped splits there, its second label
  # read as a property name, and ENVIRONMENT is lost with it. Escaped, the labels reach
  # each test as one label that names them all ("netns;app"), which `ctest -L` and `-LE`
  # match by either name.
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" labels "${labels}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "ZANTRY_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Fuzz targets under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
# The project builds with GCC, so each fuzzer is compiled by clang directly, and only
# when a clang that reads this standard library's <expected> is installed. CTest runs
# each one for ten seconds over its seeds; new inputs go to the build folder, never to
# the committed seeds.
option(ZANTRY_FUZZERS "Build the fuzz targets and run them briefly in CTest (needs clang)" ON)
set(ZANTRY_FUZZ_CXX "")
if(ZANTRY_FUZZERS AND ZANTRY_BUILD_TESTS)
  find_program(ZANTRY_FUZZ_CLANG NAMES clang++-16 clang++-17 clang++-18 clang++-19 clang++)
  if(ZANTRY_FUZZ_CLANG)
    # GCC 12's <expected> asks for C++20 concepts, which clang 16 has but does not
    # announce; clang 14 lacks them (the header then cannot be used at all).
    set(probe ${CMAKE_BINARY_DIR}/fuzz_probe.cc)
    file(WRITE ${probe} "#include <expected>\n#include <string>\nstd::expected<std::string, int> f() { return std::string(\"x\"); }\nint main() { return f()->size() == 1 ? 0 : 1; }\n")
    foreach(extra "" "-D__cpp_concepts=202002L;-Wno-macro-redefined")
      execute_process(COMMAND ${ZANTRY_FUZZ_CLANG} -std=c++2b ${extra} -fsyntax-only ${probe}
                      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(ZANTRY_FUZZ_CXX ${ZANTRY_FUZZ_CLANG})
        set(ZANTRY_FUZZ_FLAGS ${extra})
        break()
      endif()
    endforeach()
  endif()
  if(NOT ZANTRY_FUZZ_CXX)
    message(STATUS "No clang that reads <expected>: fuzz targets are left out")
  endif()
endif()

# zantry_fuzzer(name SOURCES ... SEEDS dir... [MAX_LEN n] [LIBS lib...]): sources relative
# to the project root, the first being the fuzz target; seed folders relative to the
# calling folder; LIBS are system libraries linked besides fmt (curl, say). The fuzzers
# are defined together at the end of the root folder, so a source that several of them
# use is compiled once.
function(zantry_fuzzer name)
  if(NOT ZANTRY_FUZZ_CXX)
    return()
  endif()
  cmake_parse_arguments(ARG "" "MAX_LEN" "SOURCES;SEEDS;LIBS" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  list(TRANSFORM ARG_SEEDS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY ZANTRY_FUZZER_NAMES ${name})
  set_property(GLOBAL PROPERTY ZANTRY_FUZZER_${name}_SOURCES ${ARG_SOURCES})
  set_property(GLOBAL PROPERTY ZANTRY_FUZZER_${name}_SEEDS ${ARG_SEEDS})
  set_property(GLOBAL PROPERTY ZANTRY_FUZZER_${name}_MAX_LEN ${ARG_MAX_LEN})
  set_property(GLOBAL PROPERTY ZANTRY_FUZZER_${name}_LIBS ${ARG_LIBS})
endfunction()

function(zantry_define_fuzzers)
  set(flags -std=c++2b ${ZANTRY_FUZZ_FLAGS} -O1 -g -fno-sanitize-recover=undefined
            -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/platform/include)
  set(dir ${PROJECT_BINARY_DIR}/fuzz)
  set(compiled "")
  get_property(names GLOBAL PROPERTY ZANTRY_FUZZER_NAMES)
  foreach(name IN LISTS names)
    get_property(sources GLOBAL PROPERTY ZANTRY_FUZZER_${name}_SOURCES)
    get_property(seeds GLOBAL PROPERTY ZANTRY_FUZZER_${name}_SEEDS)
    get_property(max_len GLOBAL PROPERTY ZANTRY_FUZZER_${name}_MAX_LEN)
    get_property(libs GLOBAL PROPERTY ZANTRY_FUZZER_${name}_LIBS)
    list(TRANSFORM libs PREPEND -l)
    set(objects "")
    foreach(source IN LISTS sources)
      set(object ${dir}/objects/${source}.o)
      if(NOT source IN_LIST compiled)
        list(APPEND compiled ${source})
        get_filename_component(object_dir ${object} DIRECTORY)
        file(MAKE_DIRECTORY ${object_dir})
        add_custom_command(
          OUTPUT ${object}
          COMMAND ${ZANTRY_FUZZ_CXX} ${flags} -fsanitize=fuzzer-no-link,address,undefined
                  -MD -MF ${object}.d -c ${PROJECT_SOURCE_DIR}/${source} -o ${object}
          DEPENDS ${PROJECT_SOURCE_DIR}/${source}
          DEPFILE ${object}.d
          COMMENT "Compiling ${source} for the fuzzers with clang"
          VERBATIM)
      endif()
      list(APPEND objects ${object})
    endforeach()
    set(fuzzer ${dir}/${name})
    add_custom_command(
      OUTPUT ${fuzzer}
      COMMAND ${ZANTRY_FUZZ_CXX} -fsanitize=fuzzer,address,undefined ${objects} -lfmt ${libs} -o ${fuzzer}
      DEPENDS ${objects}
      COMMENT "Linking the fuzzer ${name}"
      VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${fuzzer})
    set(work ${dir}/${name}_work)
    file(MAKE_DIRECTORY ${work}/corpus)
    add_test(NAME fuzz_${name}
      COMMAND ${fuzzer} -max_total_time=10 -max_len=${max_len} -timeout=60 -artifact_prefix=${work}/
              ${work}/corpus ${seeds})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 120)
  endforeach()
endfunction()

if(ZANTRY_FUZZ_CXX)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zantry_define_fuzzers)
endif()
