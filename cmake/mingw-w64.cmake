# mingw-w64.cmake -- cross build of the chain for 64-bit Windows with
# Debian's mingw-w64 compilers (the "-posix" thread model, which GoogleTest
# needs).  Every program is linked statically, so a built .exe runs on a bare
# Windows (or wine) without the compiler's runtime DLLs beside it.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# GoogleTest has no mingw build in Debian: the cross build compiles it from
# the sources of the googletest package (/usr/src/googletest).  The test
# programs run under wine, which is set as the emulator, so CTest and the
# discovery of test cases start them there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(CHAIN_WINE NAMES wine64 wine)
if(CHAIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CHAIN_WINE})
endif()

# GoogleTest from source, in place of find_package(GTest): the targets
# GTest::gtest and GTest::gtest_main that the chain's tests link.
set(CHAIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-gtest CACHE PATH "GoogleTest for the cross build")

# Test cases are listed when CTest runs, not while building: the build then
# never starts wine, and the script that runs the tests decides how.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
