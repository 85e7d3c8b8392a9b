# Build helpers shared by the library folders, the program, tests and benchmarks.

set(DIVIVA_WARNINGS -Wall -Wextra -Wpedantic)
if(DIVIVA_WERROR)
  list(APPEND DIVIVA_WARNINGS -Werror)
endif()

set(DIVIVA_SANITIZER_FLAGS)
if(DIVIVA_SANITIZE)
  set(DIVIVA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${DIVIVA_SANITIZER_FLAGS})
  add_link_options(${DIVIVA_SANITIZER_FLAGS})
  # The tests start the sanitized program hundreds of times: as a
  # position-dependent executable it starts in half the time (no 2.7 million
  # relocations to apply at each start).
  add_link_options(-no-pie)
endif()

# Every program links the whole library; gold, where the toolchain has it, links
# in half the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold DIVIVA_HAVE_GOLD)
if(DIVIVA_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

# Locale-independent, reproducible builds: nothing here depends on the host locale.
function(diviva_target_defaults target)
  target_compile_options(${target} PRIVATE ${DIVIVA_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(diviva_folder_id folder out)
  string(REPLACE "/" "_" id "${folder}")
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# diviva_add_library(name folder...): one OBJECT library per folder that holds
# sources, combined into the static library `name`. New files in a folder are
# picked up when the build runs (CONFIGURE_DEPENDS), so adding a file never
# needs an edit here.
function(diviva_add_library name)
  set(objects)
  foreach(folder IN LISTS ARGN)
    file(GLOB srcs CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/${folder}/*.cpp"
      "${PROJECT_SOURCE_DIR}/${folder}/*.c")
    if(srcs)
      diviva_folder_id(${folder} id)
      add_library(obj_${id} OBJECT ${srcs})
      diviva_target_defaults(obj_${id})
      target_include_directories(obj_${id} PRIVATE ${LIBXML2_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS} ${NETTLE_INCLUDE_DIRS}
        ${LIBDEFLATE_INCLUDE_DIRS})
      set_target_properties(obj_${id} PROPERTIES POSITION_INDEPENDENT_CODE ON
        UNITY_BUILD ${DIVIVA_UNITY} UNITY_BUILD_BATCH_SIZE 16)
      if(DIVIVA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A unity unit includes the sources, so GCC takes a class of one source whose
        # member has a type of that source's anonymous namespace for a header's.
        target_compile_options(obj_${id} PRIVATE -Wno-subobject-linkage)
      endif()
      list(APPEND objects $<TARGET_OBJECTS:obj_${id}>)
    endif()
  endforeach()
  if(NOT objects)
    file(WRITE "${CMAKE_BINARY_DIR}/diviva_empty.cpp" "// no library sources yet\n")
    list(APPEND objects "${CMAKE_BINARY_DIR}/diviva_empty.cpp")
  endif()
  add_library(${name} STATIC ${objects})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ZLIB::ZLIB LibXml2::LibXml2 PkgConfig::NETTLE PkgConfig::LIBDEFLATE
    Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

function(diviva_add_program name folder)
  if(folder STREQUAL "converter")
    # The converter's code is compiled once, into its core library, which the
    # program and the programs testing, measuring or fuzzing it share.
    diviva_converter_core(core)
    add_executable(${name} "${PROJECT_SOURCE_DIR}/${folder}/main.cpp")
    diviva_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${core})
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
  add_executable(${name} ${srcs})
  diviva_target_defaults(${name})
  target_link_libraries(${name} PRIVATE diviva)
endfunction()

# diviva_converter_sources(out): the converter's sources without main.cpp, for the
# programs that test or measure the converter.
function(diviva_converter_sources out)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/converter/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# diviva_converter_core(out): the static library `scenebridge_core` of those
# sources (made on the first call), linked with diviva; `out` names it.
function(diviva_converter_core out)
  if(NOT TARGET scenebridge_core)
    diviva_converter_sources(sources)
    add_library(scenebridge_core STATIC ${sources})
    diviva_target_defaults(scenebridge_core)
    target_link_libraries(scenebridge_core PUBLIC diviva)
  endif()
  set(${out} scenebridge_core PARENT_SCOPE)
endfunction()

# The compile settings of every test source (and of the target that owns the
# tests' precompiled header, which must match them).
function(diviva_test_compile_settings target)
  diviva_target_defaults(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest)
  if(DIVIVA_SANITIZE)
    # The code under test (library and converter) keeps both sanitizers; the test
    # sources themselves are checked for memory errors only, without the checks of
    # each local's scope: undefined-behaviour and scope checks of the test macros'
    # temporaries double their compile time, and the tests' own code is not what
    # they check.
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -fno-sanitize-address-use-after-scope)
  endif()
  target_compile_definitions(${target} PRIVATE
    DIVIVA_TESTDATA="${PROJECT_SOURCE_DIR}/testdata"
    DIVIVA_SCENEBRIDGE="$<TARGET_FILE:scenebridge>")
endfunction()

# diviva_add_tests(folder): every <folder>/tests/*.cpp goes into one test
# program per folder. The program sources of `converter/` (all but main.cpp) are
# compiled into its test program.
#
# With DIVIVA_TESTS_PER_CASE (the default) each test case is its own CTest test
# and so its own process (`ctest -R Suite.Case` runs one). Without it (CI) the
# program runs whole as one CTest test, except the cases that touch process-wide
# state (first object id, working folder and environment, time mode, symbol and
# type tables, log prefixes): <folder>/tests/own_process.txt names them, one gtest
# filter pattern a line, and each case matching a line runs in a process of its own.
function(diviva_add_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/tests/*.cpp")
  if(NOT tests)
    return()
  endif()
  diviva_folder_id(${folder} id)
  set(extra)
  if(folder STREQUAL "converter")
    diviva_converter_core(extra)
  endif()
  add_executable(test_${id} ${tests})
  diviva_test_compile_settings(test_${id})
  target_link_libraries(test_${id} PRIVATE ${extra} diviva GTest::gtest_main)
  add_dependencies(test_${id} scenebridge)
  if(DIVIVA_TEST_PCH AND (DIVIVA_SANITIZE OR (NOT extra AND NOT folder STREQUAL "diviva/fileio/obj")))
    # Not for the converter's and the OBJ folder's test programs in optimised builds:
    # GCC 12 reports a false -Warray-bounds in them there when built on the
    # precompiled header. The test programs share one precompiled header, of gtest
    # alone: every test source reaches gtest through its own includes, so the header
    # hides no include a source lacks (scripts/alonecheck.sh checks it).
    if(NOT TARGET diviva_test_pch)
      file(WRITE "${CMAKE_BINARY_DIR}/diviva_test_pch.cpp" "// owns the tests' precompiled header\n")
      add_library(diviva_test_pch OBJECT "${CMAKE_BINARY_DIR}/diviva_test_pch.cpp")
      diviva_test_compile_settings(diviva_test_pch)
      target_precompile_headers(diviva_test_pch PRIVATE <gtest/gtest.h>)
    endif()
    target_precompile_headers(test_${id} REUSE_FROM diviva_test_pch)
  endif()
  if(DIVIVA_TESTS_PER_CASE)
    gtest_discover_tests(test_${id} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
    return()
  endif()
  set(own "${PROJECT_SOURCE_DIR}/${folder}/tests/own_process.txt")
  set(patterns)
  if(EXISTS "${own}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${own}")
    file(STRINGS "${own}" lines REGEX "^[^#]")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line)
        list(APPEND patterns "${line}")
        add_test(NAME ${id}:${line}
          COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:test_${id}> -DFILTER=${line}
                  -P "${PROJECT_SOURCE_DIR}/cmake/DivivaEachCase.cmake")
        set_tests_properties(${id}:${line} PROPERTIES TIMEOUT 600)
      endif()
    endforeach()
  endif()
  set(filter "*")
  if(patterns)
    list(JOIN patterns ":" excluded)
    set(filter "-${excluded}")
  endif()
  # Programs with more test sources start first (CTest runs higher costs first
  # until it has timings of its own), so the longest ones do not end the run alone.
  # A program of many sources runs as several CTest tests, each a gtest shard of
  # about a dozen sources' cases, so that none nears the time limit on a loaded
  # machine and the shards spread over the cores.
  list(LENGTH tests cost)
  math(EXPR shards "(${cost} + 11) / 12")
  if(shards LESS_EQUAL 1)
    add_test(NAME ${id} COMMAND test_${id} --gtest_filter=${filter})
    set_tests_properties(${id} PROPERTIES TIMEOUT 900 COST ${cost})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    set(name "${id}/${number}of${shards}")
    add_test(NAME ${name} COMMAND test_${id} --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 900 COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# diviva_add_benchmarks(folder): every <folder>/bench/<area>_bench.cpp becomes the
# Google Benchmark program bench_<area> in the top of the build tree; never a CTest
# test. Folder "." stands for the top bench/ folder, where any *.cpp still counts
# until its programs have moved beside the code they measure.
function(diviva_add_benchmarks folder)
  if(folder STREQUAL ".")
    file(GLOB benches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/*.cpp")
  else()
    file(GLOB benches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/bench/*_bench.cpp")
  endif()
  set(extra)
  if(folder STREQUAL "converter")
    diviva_converter_core(extra)
  endif()
  foreach(src IN LISTS benches)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_bench$" "" stem "${stem}")
    add_executable(bench_${stem} ${src})
    diviva_target_defaults(bench_${stem})
    target_link_libraries(bench_${stem} PRIVATE ${extra} diviva benchmark::benchmark benchmark::benchmark_main)
    set_target_properties(bench_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()

# Coverage instrumentation for the whole library when building libFuzzer programs.
if(DIVIVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DIVIVA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  # Undefined behaviour stops the run, so libFuzzer keeps the input that caused it.
  add_compile_options(-fno-sanitize-recover=undefined)
  # clang checks template bodies before instantiation where GCC does not; some
  # library templates name members of types completed later.
  add_compile_options(-fdelayed-template-parsing)
  add_link_options(-fsanitize=address,undefined)
endif()
