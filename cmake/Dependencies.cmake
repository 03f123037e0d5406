# Every third-party library, found once. C++ libraries and the C libraries Debian ships as
# static archives are linked statically, so `tolvin` needs nothing at run time beyond glibc
# (and libcurl, which the HTTP client loads itself only when it talks to the control plane).
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
# fmt's headers without FMT_HEADER_ONLY; its implementation is compiled once, in
# src/base/fmt.cpp (Debian ships fmt as headers and a shared library only).
add_library(dep::fmt INTERFACE IMPORTED GLOBAL)
get_target_property(TOLVIN_FMT_INCLUDE_DIRS fmt::fmt INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(dep::fmt INTERFACE ${TOLVIN_FMT_INCLUDE_DIRS})
find_package(GTest)
# Benchmarks are built only where Google Benchmark is installed.
find_package(benchmark QUIET)

function(tolvin_static_library target archive)
  find_library(${target}_ARCHIVE NAMES ${archive} REQUIRED)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${${target}_ARCHIVE}")
  if(ARGN)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARGN}")
  endif()
endfunction()

tolvin_static_library(dep::lmdb liblmdb.a Threads::Threads)
# The ThreadSanitizer build links a libprotobuf built with it (scripts/tsan-protobuf.sh):
# TOLVIN_PROTOBUF_PREFIX names the folder holding its lib/libprotobuf.a and include/, whose
# headers then come before the system's.
set(TOLVIN_PROTOBUF_PREFIX "" CACHE PATH "Folder of a libprotobuf to link instead of the system's")
if(TOLVIN_PROTOBUF_PREFIX)
  add_library(dep::protobuf STATIC IMPORTED GLOBAL)
  set_target_properties(dep::protobuf PROPERTIES
    IMPORTED_LOCATION "${TOLVIN_PROTOBUF_PREFIX}/lib/libprotobuf.a"
    INTERFACE_LINK_LIBRARIES "Threads::Threads;dep::z"
    INTERFACE_INCLUDE_DIRECTORIES "${TOLVIN_PROTOBUF_PREFIX}/include")
else()
  tolvin_static_library(dep::protobuf libprotobuf.a Threads::Threads dep::z)
endif()
# libprotobuf registers its own generated files (descriptor.proto, ~0.45 million
# instructions) from static initialisers, in every process, including the hook
# that never uses protobuf. The wrapper noted in src/storage/eventpb/deferred_runners.h
# defers that to eventpb::RegisterSchema() or first use. The symbol is
# AddDescriptorsRunner's constructor; should a protobuf upgrade rename it, the
# wrap matches nothing and registration is eager again (the eventpb
# registration test notices).
set_property(TARGET dep::protobuf APPEND PROPERTY INTERFACE_LINK_LIBRARIES tolvin_eventpb_runners)
set_property(TARGET dep::protobuf APPEND PROPERTY INTERFACE_LINK_OPTIONS
  "LINKER:--wrap=_ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE")
tolvin_static_library(dep::re2 libre2.a Threads::Threads)
tolvin_static_library(dep::yamlcpp libyaml-cpp.a)
tolvin_static_library(dep::z libz.a)
tolvin_static_library(dep::minizip libminizip.a dep::z)
tolvin_static_library(dep::crypto libcrypto.a Threads::Threads)

find_program(PROTOC protoc REQUIRED)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(dep::rapidjson INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIR})
find_path(TOMLPP_INCLUDE_DIR toml++/toml.h REQUIRED)
add_library(dep::tomlpp INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::tomlpp INTERFACE ${TOMLPP_INCLUDE_DIR})
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(dep::cli11 INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::cli11 INTERFACE ${CLI11_INCLUDE_DIR})
find_path(BOOST_INCLUDE_DIR boost/asio.hpp REQUIRED)
add_library(dep::boost INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::boost INTERFACE ${BOOST_INCLUDE_DIR})
target_compile_definitions(dep::boost INTERFACE BOOST_ERROR_CODE_HEADER_ONLY)
