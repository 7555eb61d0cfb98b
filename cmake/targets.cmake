# Helpers that keep every component's CMakeLists a few lines long.

set(VO_WARNINGS -Wall -Wextra -Wpedantic -Werror)

# Every listed source file must exist, wherever the tree is configured: a misspelt or missing
# file is an error, never a binary quietly left out whose tests then pass on nothing. Each
# missing file is named (configuration goes on to name the rest, then fails). Absolute paths
# may be generated during the build and are not checked.
function(vo_require_sources out)
  set(kept)
  foreach(src IN LISTS ARGN)
    if(IS_ABSOLUTE "${src}" OR EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
      list(APPEND kept "${src}")
    else()
      message(SEND_ERROR "missing source file ${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# vo_library(NAME SOURCES a.cpp b.cpp DEPS json base PRIVATE_DEPS ...)
# Builds the static library vo_<NAME>; every header is included as "folder/file.h".
function(vo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  vo_require_sources(ARG_SOURCES ${ARG_SOURCES})
  if(ARG_SOURCES)
    add_library(vo_${name} STATIC ${ARG_SOURCES})
    target_include_directories(vo_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(vo_${name} PRIVATE ${VO_WARNINGS})
    foreach(dep IN LISTS ARG_DEPS)
      target_link_libraries(vo_${name} PUBLIC vo_${dep})
    endforeach()
    foreach(dep IN LISTS ARG_PRIVATE_DEPS)
      target_link_libraries(vo_${name} PRIVATE ${dep})
    endforeach()
  else()
    add_library(vo_${name} INTERFACE)
    target_include_directories(vo_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    foreach(dep IN LISTS ARG_DEPS)
      target_link_libraries(vo_${name} INTERFACE vo_${dep})
    endforeach()
  endif()
endfunction()

# vo_test(NAME SOURCES x_test.cpp DEPS json)
# Builds <NAME>_tests against GoogleTest and the shared test helpers of tests/cpp/support
# (included as "support/<file>.h"), and registers every test case with ctest.
function(vo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  vo_require_sources(ARG_SOURCES ${ARG_SOURCES})
  if(NOT ARG_SOURCES)
    message(SEND_ERROR "vo_test(${name}) in ${CMAKE_CURRENT_SOURCE_DIR} has no source file")
    return()
  endif()
  add_executable(${name}_tests ${ARG_SOURCES})
  target_compile_options(${name}_tests PRIVATE ${VO_WARNINGS})
  target_compile_definitions(${name}_tests PRIVATE VO_SHARED_DATA_DIR="${VO_SHARED_DATA_DIR}"
                                                   VO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${name}_tests PRIVATE vo_${dep})
  endforeach()
  target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} vo_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
