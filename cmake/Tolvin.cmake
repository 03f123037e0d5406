# tolvin_module(NAME sources... [PUBLIC deps...] [PRIVATE deps...]) declares the library
# target tolvin_NAME for one module folder. Include paths are rooted at src/, so headers are
# included as "platform/osfs/osfs.h".
function(tolvin_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(tolvin_${name} STATIC ${M_SOURCES})
  target_include_directories(tolvin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  target_link_libraries(tolvin_${name} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
endfunction()

# tolvin_test(NAME sources... LIBS deps...) builds one GoogleTest binary and registers its tests.
# TOLVIN_BINARY points at the built executable for end-to-end tests.
function(tolvin_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tolvin_testing GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOLVIN_BINARY="$<TARGET_FILE:tolvin>"
                                             TOLVIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${name} tolvin)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
