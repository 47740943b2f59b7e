# Shared flags and helpers for every target of the project.

add_library(zantry_flags INTERFACE)
target_compile_options(zantry_flags INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(zantry_flags INTERFACE ${PROJECT_SOURCE_DIR})
if(ZANTRY_SANITIZE)
  target_compile_options(zantry_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(zantry_flags INTERFACE -fsanitize=address,undefined)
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "ZANTRY_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
