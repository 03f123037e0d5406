# Test and benchmark programs link with gold where the toolchain has it: a third less link
# time than the default linker on these statically linked binaries. The program itself keeps
# the default linker, whose packed relative relocations gold does not write.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold TOLVIN_HAVE_GOLD)
macro(tolvin_fast_links)
  if(TOLVIN_HAVE_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endmacro()

# The standard and fmt headers nearly every module unit starts with, parsed once into a
# precompiled header that every module reuses. Its host is built like a module so that the
# header's flags match theirs (GCC ignores a header built with other flags; -Winvalid-pch
# says so). Nothing here may define an object with a constructor: the hook links these
# units and must not gain static initialisers.
macro(tolvin_module_pch)
  if(NOT TARGET tolvin_module_pch)
    add_library(tolvin_module_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
    target_include_directories(tolvin_module_pch PUBLIC ${PROJECT_SOURCE_DIR}/src
                                                        ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(tolvin_module_pch PUBLIC dep::fmt)
    set_target_properties(tolvin_module_pch PROPERTIES UNITY_BUILD OFF)
    target_precompile_headers(tolvin_module_pch PRIVATE
      <fmt/format.h>
      <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <filesystem>
      <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
      <utility> <vector>
      <base/status.h>)
  endif()
endmacro()

# tolvin_module(NAME sources... [PUBLIC deps...] [PRIVATE deps...] [NO_UNITY]) declares the
# library target tolvin_NAME for one module folder. Include paths are rooted at src/, so
# headers are included as "platform/osfs/osfs.h". The sources compile as one unit (see
# TOLVIN_UNITY_BUILD): names in anonymous namespaces must differ between a module's files;
# NO_UNITY compiles them one by one.
function(tolvin_module name)
  cmake_parse_arguments(M "NO_UNITY" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(tolvin_${name} STATIC ${M_SOURCES})
  tolvin_module_pch()
  target_precompile_headers(tolvin_${name} REUSE_FROM tolvin_module_pch)
  target_compile_options(tolvin_${name} PRIVATE -Winvalid-pch)
  if(M_NO_UNITY)
    set_target_properties(tolvin_${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  # protoc's units each define the same file-level tables; they compile one by one.
  foreach(src ${M_SOURCES})
    if(src MATCHES "\\.pb\\.cc$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(tolvin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(tolvin_${name} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
endfunction()

# Test code is compiled for a quick build, not a quick run: the module libraries under test
# are the ones the program links and keep the build type's flags, while the tests' own units
# (and the test helpers) drop optimisation, which more than halves their compile time, and
# keep line tables where the build type has debug information. Debug keeps its own flags.
string(TOUPPER "${CMAKE_BUILD_TYPE}" TOLVIN_BUILD_TYPE_UPPER)
if("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${TOLVIN_BUILD_TYPE_UPPER}}"
   MATCHES "(^| )-g([123]|gdb|dwarf(-[0-9])?)?( |$)")
  # Tests ask for file and line in places (the panic record) only where units carry them.
  set(TOLVIN_TEST_LINE_INFO 1)
else()
  set(TOLVIN_TEST_LINE_INFO 0)
endif()
function(tolvin_test_flags target)
  # Nor does their code need a section per function, which only the program's own link uses;
  # libbacktrace loses the file and line of these -O0 units when they have one.
  target_compile_options(${target} PRIVATE -Winvalid-pch
                                           $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0>
                                           $<$<CONFIG:RelWithDebInfo>:-g1>
                                           -fno-function-sections -fno-data-sections)
  target_compile_definitions(${target} PRIVATE TOLVIN_TEST_LINE_INFO=${TOLVIN_TEST_LINE_INFO})
endfunction()

# Sanitizer builds run several times slower and raise this.
set(TOLVIN_TEST_TIMEOUT 300 CACHE STRING "Seconds each test may take before ctest stops it")

# tolvin_test(NAME sources... LIBS deps... [NO_UNITY]) builds one GoogleTest binary and
# registers its tests. TOLVIN_BINARY points at the built executable for end-to-end tests.
# Like a module's, the sources compile as one unit unless NO_UNITY.
function(tolvin_test name)
  cmake_parse_arguments(T "NO_UNITY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  tolvin_test_flags(${name})
  target_precompile_headers(${name} REUSE_FROM tolvin_test_pch)
  target_link_libraries(${name} PRIVATE ${T_LIBS} tolvin_testing GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOLVIN_BINARY="$<TARGET_FILE:tolvin>"
                                             TOLVIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} tolvin)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${TOLVIN_TEST_TIMEOUT})
endfunction()

# Adds every immediate or nested folder below `dir` that holds a CMakeLists.txt, so a new
# module needs no edit of a shared file.
function(tolvin_add_module_dirs dir)
  file(GLOB_RECURSE lists RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    add_subdirectory(${dir}/${d})
  endforeach()
endfunction()
