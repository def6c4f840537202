# Where the programs are installed: one private folder beside each other
# (the batch job runs them by name from there), never a command path of
# their own; package.cmake gives the commands a user types their names.
# The Windows zip keeps them in its flat bin\.
if(WIN32)
  set(CHAIN_INSTALL_BINDIR bin)
else()
  set(CHAIN_INSTALL_BINDIR lib/scenery-chain/bin)
endif()

# chain_installed(NAME): NAME joins the programs installed into
# CHAIN_INSTALL_BINDIR, which package.cmake lists.
function(chain_installed name)
  set_property(GLOBAL APPEND PROPERTY CHAIN_INSTALLED_PROGRAMS ${name})
endfunction()

# chain_runtime_link(TARGET): a program linked with the C++ runtime built
# in (libstdc++ and libgcc, as the Windows build links everything).  The
# programs start many times in a job and in a region, and much of a small
# job's time is those starts: without the shared runtime to map and
# relocate, a program starts some 1.7 ms sooner on a virtual machine, and
# a 301 x 301 quadrangle's job takes a fifth less.  The sanitizer and
# fuzzing builds keep the shared runtime, parts of which the sanitizers
# replace.
function(chain_runtime_link target)
  if(NOT WIN32 AND NOT MSVC AND NOT CHAIN_SANITIZE AND NOT CHAIN_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# chain_program(NAME [CORE file] SOURCES... [LIBS libs...] [SHARED_RUNTIME])
# One program of the chain: NAME.cpp (or the CORE file, for a build of the
# program of its own such as NAME_win32.cpp) holds its steps and is compiled
# with the other SOURCES into a static library NAME_core, so the program
# (main.cpp) and its unit test share it.  It is linked with the C++ runtime
# built in (chain_runtime_link) unless SHARED_RUNTIME: a program that links
# a C++ library of the system uses the shared runtime that library uses.
function(chain_program name)
  cmake_parse_arguments(ARG "SHARED_RUNTIME" "CORE" "LIBS" ${ARGN})
  if(NOT ARG_CORE)
    set(ARG_CORE ${name}.cpp)
  endif()
  add_library(${name}_core STATIC ${ARG_CORE} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC ${ARG_LIBS})
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core)
  if(NOT ARG_SHARED_RUNTIME)
    chain_runtime_link(${name})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CHAIN_INSTALL_BINDIR})
  chain_installed(${name})
endfunction()

# chain_test(NAME SOURCES... LIBS libs...)
# One GoogleTest executable, registered case by case with CTest.
function(chain_test name)
  if(NOT CHAIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests DISCOVERY_TIMEOUT 60)
endfunction()
