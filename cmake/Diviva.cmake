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
      target_include_directories(obj_${id} PRIVATE ${LIBXML2_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS} ${NETTLE_INCLUDE_DIRS})
      set_target_properties(obj_${id} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      list(APPEND objects $<TARGET_OBJECTS:obj_${id}>)
    endif()
  endforeach()
  if(NOT objects)
    file(WRITE "${CMAKE_BINARY_DIR}/diviva_empty.cpp" "// no library sources yet\n")
    list(APPEND objects "${CMAKE_BINARY_DIR}/diviva_empty.cpp")
  endif()
  add_library(${name} STATIC ${objects})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ZLIB::ZLIB LibXml2::LibXml2 PkgConfig::NETTLE Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

function(diviva_add_program name folder)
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

# diviva_add_tests(folder): every <folder>/tests/*.cpp goes into one test
# program per folder; each test case is its own CTest test and so its own
# process, which keeps process-wide state (manager count, registries, stored
# scales) apart between cases. The program sources of `converter/` (all but
# main.cpp) are compiled into its test program.
function(diviva_add_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/tests/*.cpp")
  if(NOT tests)
    return()
  endif()
  diviva_folder_id(${folder} id)
  set(extra)
  if(folder STREQUAL "converter")
    diviva_converter_sources(extra)
  endif()
  add_executable(test_${id} ${tests} ${extra})
  diviva_target_defaults(test_${id})
  target_link_libraries(test_${id} PRIVATE diviva GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${id} PRIVATE
    DIVIVA_TESTDATA="${PROJECT_SOURCE_DIR}/testdata"
    DIVIVA_SCENEBRIDGE="$<TARGET_FILE:scenebridge>")
  add_dependencies(test_${id} scenebridge)
  gtest_discover_tests(test_${id} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Coverage instrumentation for the whole library when building libFuzzer programs.
if(DIVIVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "DIVIVA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
