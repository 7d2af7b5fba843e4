# What a build from nothing costs. scripts/test.sh makes three builds (plain, AddressSanitizer
# with the fuzz targets, ThreadSanitizer); on a loaded machine their compiler time is most of its
# run. The AddressSanitizer tree is clang's: with both sanitizers GCC 12 took half as long again
# for a unit. (Precompiled Qt headers were measured and left out: with GCC 12 a unit here spends its
# time generating code and its debug information, and loading a precompiled QtCore cost as much
# as it saved.)

# lld links the test programs, each with every static library and its debug information, in a
# fraction of the time of the default linker (scripts/setup.sh installs it).
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TVX_HAVE_LLD)
option(TVX_LLD "Link with lld where the compiler can use it" ON)
if(TVX_LLD AND TVX_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitizer and fuzz builds exist to run their suites, and the test programs to report: a
# report or a hung test's stacks need functions, files and lines, which -g1 keeps; the variables
# and types that -g adds cost about a quarter of each unit. The program and its libraries keep -g
# in the plain build; TVX_FULL_DEBUG_INFO=ON gives -g to everything, for stepping through a test.
option(TVX_FULL_DEBUG_INFO "Full debug information in the tests and the sanitizer builds too" OFF)
set(TVX_TEST_COMPILE_OPTIONS "")
if(NOT TVX_FULL_DEBUG_INFO AND CMAKE_BUILD_TYPE MATCHES "RelWithDebInfo|Debug")
  set(TVX_TEST_COMPILE_OPTIONS -g1)
  if(TVX_SANITIZE OR TVX_SANITIZE_THREAD OR TVX_FUZZ)
    add_compile_options(-g1)
  endif()
endif()
# The same for optimisation: a test program's own code is glue around what it tests, and -O2
# makes a Qt Test unit cost a third more than -O1 to compile. The sanitizers' own advice is -O1,
# which keeps their reports' stacks close to the source: those builds take it everywhere. The
# program and its libraries keep -O2 in the plain build, where they run as shipped.
if(CMAKE_BUILD_TYPE MATCHES "RelWithDebInfo|Release")
  list(APPEND TVX_TEST_COMPILE_OPTIONS -O1)
  if(TVX_SANITIZE OR TVX_SANITIZE_THREAD OR TVX_FUZZ)
    add_compile_options(-O1)
  endif()
endif()
