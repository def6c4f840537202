# GTestConfig.cmake -- GoogleTest for the mingw-w64 cross build, compiled
# from the sources of Debian's googletest package, since Debian ships no
# mingw build of it.  The toolchain file points GTest_DIR here, so the
# chain's find_package(GTest) lands in this file and gets the same targets a
# system installation has: GTest::gtest, GTest::gtest_main, GTest::gmock and
# GTest::gmock_main.  They are built only when a test links them.
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS ${CHAIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${CHAIN_GTEST_SOURCE_DIR} "
                        "(Debian package googletest)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CHAIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main gmock gmock_main)
    add_library(GTest::${library} ALIAS ${library})
  endforeach()
endif()
set(GTest_FOUND TRUE)
