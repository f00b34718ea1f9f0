# Shared build helpers: one static library per subsystem folder, one test
# executable per test folder. Folders pick up their sources by glob so that
# adding a file needs no CMake edit.

set(LAPVANE_WARNINGS -Wall -Wextra)

# Test code is compiled without optimisation whatever the build type: it runs
# once per build, and two thirds of a test file's compile time at -O3 goes to
# the optimiser, so an optimised build of the tests took about twice as long
# for no gain. The libraries under test keep the build type's optimisation.
set(LAPVANE_TEST_OPTIONS -O0)

# A program records only the shared libraries it calls: every test runs in a
# process of its own, and loading and relocating libraries it never calls
# (the transfer library's TLS and directory stack, for a model test) was half
# of a test's start-up.
add_link_options(LINKER:--as-needed)

# Two build types for scripts: "CI" compiles fast (no optimisation, no debug
# information: the suite is short next to the build); "Sanitize" keeps line
# tables for the sanitizers' reports and optimises a little, as the sanitizers
# advise. project() leaves an empty cache entry for the flags of the chosen
# type, so an empty entry is filled here, and a user's own flags are kept.
foreach(_lang C CXX)
  if(NOT CMAKE_${_lang}_FLAGS_SANITIZE)
    set(CMAKE_${_lang}_FLAGS_SANITIZE "-O1 -g1" CACHE STRING "Flags of the Sanitize build type" FORCE)
  endif()
endforeach()
foreach(_kind EXE SHARED MODULE STATIC)
  set(CMAKE_${_kind}_LINKER_FLAGS_CI "" CACHE STRING "")
  set(CMAKE_${_kind}_LINKER_FLAGS_SANITIZE "" CACHE STRING "")
endforeach()

# Precompiled Qt and standard headers: most of a file's compile time is spent
# reading Qt's headers. scripts/build.sh turns it on; off by default for a
# build folder configured by hand, since it also hides a missing include
# (scripts/check-headers.py compiles every header without it). Building a
# precompiled header costs as much as a dozen
# files and loading one is not free either, so there are only four, each built
# once in a target of its own and shared by every library or test executable
# of its kind: core (QtCore and the standard library), windows (core plus the
# widget headers most windows read), and the two again with GoogleTest for the
# test executables. GCC takes a shared header as long as the macros it depends
# on are defined alike, which holds for our targets (-Winvalid-pch tells
# otherwise).
option(LAPVANE_PCH "Precompile the common Qt and standard headers" OFF)
set(LAPVANE_PCH_HEADERS
  <QByteArray> <QByteArrayView> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap>
  <QObject> <QString> <QStringList> <QStringView> <QVariant>
  <algorithm> <array> <cmath> <cstdint> <cstdio> <cstring> <functional> <memory> <string> <utility> <vector>)
set(LAPVANE_PCH_GUI_HEADERS
  <QAction> <QApplication> <QColor> <QFont> <QFontMetrics> <QHeaderView> <QImage> <QLabel> <QMainWindow>
  <QMenu> <QMouseEvent> <QPainter> <QPixmap> <QPointer> <QTabWidget> <QTimer> <QVBoxLayout> <QWidget>)

# Makes (once) the target that owns the shared header of one kind.
function(_lapvane_pch_owner kind out)
  set(_owner lv_pch_${kind})
  if(NOT TARGET ${_owner})
    set(_src ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
    if(NOT EXISTS ${_src})
      file(WRITE ${_src} "// Owner of the shared precompiled header \"${kind}\".\n")
    endif()
    add_library(${_owner} OBJECT ${_src})
    target_compile_options(${_owner} PRIVATE ${LAPVANE_WARNINGS})
    target_compile_definitions(${_owner} PRIVATE QT_NO_KEYWORDS)
    set(_headers ${LAPVANE_PCH_HEADERS})
    target_link_libraries(${_owner} PRIVATE Qt6::Core)
    if(kind MATCHES "gui")
      list(APPEND _headers ${LAPVANE_PCH_GUI_HEADERS})
      target_link_libraries(${_owner} PRIVATE Qt6::Widgets)
    endif()
    if(kind MATCHES "test")
      # Its users compile without optimisation, and a precompiled header
      # records whether it was optimised.
      target_compile_options(${_owner} PRIVATE ${LAPVANE_TEST_OPTIONS})
      list(APPEND _headers <gtest/gtest.h>)
      target_link_libraries(${_owner} PRIVATE GTest::gtest)
    endif()
    target_precompile_headers(${_owner} PRIVATE ${_headers})
  endif()
  set(${out} ${_owner} PARENT_SCOPE)
endfunction()

# lapvane_pch(<target> <kind>): kind is core, gui, test or testgui.
function(lapvane_pch target kind)
  if(LAPVANE_PCH)
    _lapvane_pch_owner(${kind} _owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  endif()
endfunction()

# The kind of header a target shares: windows' targets link the widgets (or,
# for tests, QtTest, which only the window tests use).
function(_lapvane_pch_kind deps prefix out)
  set(_kind core)
  if("Qt6::Widgets" IN_LIST deps OR "Qt6::Test" IN_LIST deps)
    set(_kind gui)
  endif()
  set(${out} ${prefix}${_kind} PARENT_SCOPE)
endfunction()

# A fuzzing build (clang) puts coverage instrumentation into every library, so
# that a fuzz target linked against them is guided through the code it drives,
# and checks them all with the sanitizers; its tests run sanitized as well.
# LAPVANE_FUZZ_SANITIZE=OFF leaves the sanitizers out: several times faster,
# for long campaigns whose finds the sanitized build then replays.
option(LAPVANE_FUZZ_SANITIZE "Fuzzing builds carry the address and undefined-behaviour sanitizers" ON)
#
# The libraries leave out the tracing of comparisons, which the fuzz targets'
# own sources (the parsers they aim at) keep: in the feed and bridge targets it
# traced the model's comparisons of its own state, a quarter of their time, and
# ten minutes without it reached as many edges or more.
if(LAPVANE_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(LAPVANE_LIBRARY_OPTIONS -fno-sanitize-coverage=trace-cmp)
  if(LAPVANE_FUZZ_SANITIZE)
    set(LAPVANE_SANITIZE ON)
  endif()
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
  target_compile_options(${target} PRIVATE ${LAPVANE_WARNINGS} ${LAPVANE_LIBRARY_OPTIONS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  _lapvane_pch_kind("${ARG_DEPS}" "" _kind)
  lapvane_pch(${target} ${_kind})
endfunction()

# lapvane_tests(<target> [DEPS <targets...>] [ALONE <files...> ALONE_DEPS <targets...>])
# Builds every *.cpp in the current folder into one GoogleTest executable.
# The files after ALONE test a window's parts without the program around it:
# they go into <target>_alone, which links only ALONE_DEPS (the library under
# test, never the main window), so a reach into a library the window may not
# use fails to link there.
function(lapvane_tests target)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE;ALONE_DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  file(GLOB _hdr CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_ALONE)
    list(TRANSFORM ARG_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    list(REMOVE_ITEM _src ${ARG_ALONE})
    lapvane_test_executable(${target}_alone "${ARG_ALONE}" "${_hdr}" "${ARG_ALONE_DEPS}")
  endif()
  lapvane_test_executable(${target} "${_src}" "${_hdr}" "${ARG_DEPS}")
endfunction()

# lapvane_test_executable(<target> "<sources>" "<headers>" "<deps>")
# One GoogleTest executable of the given files.
function(lapvane_test_executable target sources headers deps)
  add_executable(${target} ${sources} ${headers})
  # Few test folders declare a QObject of their own; the others skip moc.
  set(_moc OFF)
  foreach(_f ${sources} ${headers})
    file(STRINGS ${_f} _qobject REGEX "Q_OBJECT" LIMIT_COUNT 1)
    if(_qobject)
      set(_moc ON)
      break()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC ${_moc})
  target_compile_options(${target} PRIVATE ${LAPVANE_WARNINGS} ${LAPVANE_TEST_OPTIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  if(NOT TARGET lv_test_main)
    # Every test program's main(): each test in a fresh folder of its own.
    add_library(lv_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(lv_test_main PUBLIC GTest::gtest Qt6::Core)
  endif()
  target_link_libraries(${target} PRIVATE ${deps} GTest::gtest lv_test_main GTest::gmock)
  _lapvane_pch_kind("${deps}" "test" _kind)
  lapvane_pch(${target} ${_kind})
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
