# Off: every file compiled alone, whatever the batch sizes below say.
option(MELVORA_UNITY "Compile library and test files together in units" ON)

# Library files compiled together in one unit (1: each file alone, for the quickest rebuild
# after a one-file change). Files with their own compile definitions are always compiled alone.
set(MELVORA_LIBRARY_BATCH 8 CACHE STRING "Library files compiled together in one unit")

# melvora_unity(<target> <batch>): compiles <batch> files of <target> together in one unit
# (0: all of them, 1: each file alone).
function(melvora_unity target batch)
  if(batch STREQUAL "1" OR NOT MELVORA_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes the included files for headers and would warn of every member or base of a type
    # in an anonymous namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# melvora_library(<name> [FOLDERS ...] [DEPS ...]): the static library of one source folder,
# built from every .cpp in it and in the further FOLDERS (paths under src).
function(melvora_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)
    # A folder whose sources are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  melvora_unity(${name} ${MELVORA_LIBRARY_BATCH})
endfunction()

# melvora_library_part(<name> <library>): the name of a folder built into <library>,
# kept so that targets linking the folder's own name still link it.
function(melvora_library_part name library)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${library})
endfunction()

# Test files compiled together in one unit (0: every file of a program in one unit, 1: each
# file alone). Headers are parsed once per unit, so fewer units build faster.
set(MELVORA_TEST_BATCH 8 CACHE STRING "Test files compiled together in one unit")

# melvora_test(<name> [DEPS ...]): one GoogleTest program of every .cpp in the
# current test folder, run headless.
function(melvora_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  list(TRANSFORM ARG_DEPS REPLACE "^Qt6::Test$" melvora_qttest)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} melvora_testsupport GTest::gtest_main GTest::gmock)
  melvora_unity(${name} ${MELVORA_TEST_BATCH})
  # The test framework and the standard headers most tests use, parsed once per program.
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <vector> <string> <memory> <functional> <algorithm>)
  if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data"
    DISCOVERY_TIMEOUT 60)
endfunction()

# melvora_embed(<target> <symbol> <file>): links the bytes of <file> into
# <target> as `extern "C" const unsigned char <symbol>[]` with
# `<symbol>_size`; the object is rebuilt when the file changes.
function(melvora_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  file(WRITE ${out}.in
"// Generated: embeds ${file}
#include <cstddef>
__asm__(\".section .rodata\\n.global ${symbol}\\n.balign 16\\n${symbol}:\\n.incbin \\\"${file}\\\"\\n.global ${symbol}_end\\n${symbol}_end:\\n.byte 0\\n.previous\\n\");
extern \"C\" const unsigned char ${symbol}[];
extern \"C\" const unsigned char ${symbol}_end[];
extern \"C\" const std::size_t ${symbol}_size = static_cast<std::size_t>(${symbol}_end - ${symbol});
")
  configure_file(${out}.in ${out} COPYONLY)
  # Alone, so that only its own object waits on the file.
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file} SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${out})
endfunction()
