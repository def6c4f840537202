# GTestConfig.cmake -- GoogleTest for the mingw-w64 cross build, compiled
# from the sources of Debian's googletest package, since Debian ships no
# mingw build of it.  The toolchain file points GTest_DIR here, so the
# chain's find_package(GTest) lands in this file and gets the same targets a
# system installation has: GTest::gtest and GTest::gtest_main.
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS ${CHAIN_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${CHAIN_GTEST_SOURCE_DIR} "
                        "(Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CHAIN_GTEST_SOURCE_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
set(GTest_FOUND TRUE)
