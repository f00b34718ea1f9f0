# Shared build helpers: one static library per subsystem folder, one test
# executable per test folder. Folders pick up their sources by glob so that
# adding a file needs no CMake edit.

set(LAPVANE_WARNINGS -Wall -Wextra)

# Two build types for scripts: "CI" compiles fast and still runs the suite at
# a fair speed (-O1, no debug information); "Sanitize" keeps line tables for
# the sanitizers' reports. Imported libraries use whichever build they have.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_FLAGS_CI "-O1" CACHE STRING "Flags of the CI build type")
  set(CMAKE_${_lang}_FLAGS_SANITIZE "-O1 -g1" CACHE STRING "Flags of the Sanitize build type")
endforeach()
foreach(_kind EXE SHARED MODULE STATIC)
  set(CMAKE_${_kind}_LINKER_FLAGS_CI "" CACHE STRING "")
  set(CMAKE_${_kind}_LINKER_FLAGS_SANITIZE "" CACHE STRING "")
endforeach()

# Precompiled Qt and standard headers for every library and test executable:
# most of a file's compile time is spent reading Qt's headers. Off by default,
# since it also hides a missing include; the CI's main build turns it on and
# its sanitizer build, without it, catches what it would hide.
option(LAPVANE_PCH "Precompile the common Qt and standard headers" OFF)
set(LAPVANE_PCH_HEADERS
  <QByteArray> <QByteArrayView> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap>
  <QObject> <QString> <QStringList> <QStringView> <QVariant>
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstring> <functional> <memory> <string> <utility> <vector>)

function(lapvane_pch target)
  if(LAPVANE_PCH)
    target_precompile_headers(${target} PRIVATE ${LAPVANE_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# A fuzzing build (clang) puts coverage instrumentation into every library, so
# that a fuzz target linked against them is guided through the code it drives,
# and checks them all with the sanitizers; its tests run sanitized as well.
if(LAPVANE_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(LAPVANE_SANITIZE ON)
endif()

if(LAPVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The thread sanitizer cannot share a build with the address sanitizer, so it
# has a build of its own (scripts/tsan.sh).
if(LAPVANE_TSAN)
  if(LAPVANE_SANITIZE)
    message(FATAL_ERROR "LAPVANE_TSAN and LAPVANE_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# lapvane_library(<target> [DEPS <targets...>])
# Builds every .cpp in the current folder (not subfolders) into a static library.
function(lapvane_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _cpp)
    # A folder with headers only (or nothing yet) is an interface library.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${_cpp} ${_hdr})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${LAPVANE_WARNINGS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  lapvane_pch(${target})
endfunction()

# lapvane_tests(<target> [DEPS <targets...>])
# Builds every *_test.cpp in the current folder into one GoogleTest executable.
function(lapvane_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${_src} ${_hdr})
  target_compile_options(${target} PRIVATE ${LAPVANE_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  lapvane_pch(${target} <gtest/gtest.h>)
  target_compile_definitions(${target} PRIVATE
    LAPVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LAPVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# Adds each listed subfolder that has a CMakeLists.txt.
function(lapvane_subdirs)
  foreach(_d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endfunction()
