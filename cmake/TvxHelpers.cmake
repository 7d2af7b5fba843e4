# Shared build helpers: one static library per subsystem folder, generated resource bundle,
# and test registration with scratch folders and an X server for GUI tests.

# tvx_add_library(<name> [DEPS ...] [LOG_CATEGORY <name>]): builds the current folder (src/<name>)
# as the static library tvx_<name> from every source file in it and its sub-folders, except a
# sub-folder with a CMakeLists.txt of its own, which is a library of its own. Its log lines carry
# the category "tvx.<LOG_CATEGORY>", by default "tvx.<name>".
function(tvx_add_library sub)
  cmake_parse_arguments(ARG "" "LOG_CATEGORY" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS _lists)
    get_filename_component(_folder ${list_file} DIRECTORY)
    set(_kept "")
    foreach(src IN LISTS _srcs)
      cmake_path(IS_PREFIX _folder "${src}" NORMALIZE _theirs)
      if(NOT _theirs)
        list(APPEND _kept ${src})
      endif()
    endforeach()
    set(_srcs ${_kept})
  endforeach()
  if(NOT ARG_LOG_CATEGORY)
    set(ARG_LOG_CATEGORY ${sub})
  endif()
  add_library(tvx_${sub} STATIC ${_srcs})
  target_include_directories(tvx_${sub} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(tvx_${sub} PRIVATE ${TVX_WARNINGS})
  # The library's log category (core/Log.h).
  target_compile_definitions(tvx_${sub} PRIVATE TVX_LOG_CATEGORY="tvx.${ARG_LOG_CATEGORY}")
  target_link_libraries(tvx_${sub} PUBLIC ${ARG_DEPS})
endfunction()

# tvx_generate_qrc(<dir> <out>): writes a .qrc with one <qresource prefix="X"> per top-level
# folder of <dir>, so ":/qml/main.qml" is resources/qml/main.qml.
function(tvx_generate_qrc dir out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*)
  list(SORT _files)
  set(_body "<!DOCTYPE RCC><RCC version=\"1.0\">\n")
  set(_prefixes "")
  foreach(f IN LISTS _files)
    string(REGEX MATCH "^[^/]+" _p "${f}")
    list(APPEND _prefixes ${_p})
  endforeach()
  list(REMOVE_DUPLICATES _prefixes)
  foreach(p IN LISTS _prefixes)
    string(APPEND _body "<qresource prefix=\"/${p}\">\n")
    foreach(f IN LISTS _files)
      if(f MATCHES "^${p}/(.*)$")
        string(APPEND _body "  <file alias=\"${CMAKE_MATCH_1}\">${dir}/${f}</file>\n")
      endif()
    endforeach()
    string(APPEND _body "</qresource>\n")
  endforeach()
  string(APPEND _body "</RCC>\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${_body}" @ONLY)
endfunction()

# tvx_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [GUI] [FUNCTION_TIMEOUT s])
# Every test runs through tests/support/tvx-test-run.sh, which gives it a scratch HOME,
# XDG folders and TMPDIR, with GUI a private Xvfb display, and ends it when it hangs (see
# tvx_register_test).
function(tvx_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT;FUNCTION_TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TVX_WARNINGS} ${TVX_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE tvx_testsupport ${ARG_LIBS} Qt5::Test)
  if(TVX_SANITIZE_THREAD)
    # Qt's locks, made visible to ThreadSanitizer (see the file).
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TsanQtSync.cpp)
  endif()
  tvx_register_test(${name} ${name} ${ARGN})
endfunction()

# tvx_add_qml_test(<name> DIR <folder of tst_*.qml> [LIBS ...] [SETUP <cpp with a QObject
# named QmlTestSetup>] [LABELS ...]): a Qt Quick Test runner with the resource bundle linked in.
function(tvx_add_qml_test name)
  cmake_parse_arguments(ARG "GUI" "DIR;SETUP;TIMEOUT;FUNCTION_TIMEOUT" "LIBS;LABELS" ${ARGN})
  set(_setup ${ARG_SETUP})
  if(NOT _setup)
    set(_setup ${CMAKE_SOURCE_DIR}/tests/support/QmlTestDefaultSetup.cpp)
  endif()
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/support/QmlTestMain.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QmlTestSetup.h ${_setup})
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${ARG_DIR}")
  target_compile_options(${name} PRIVATE ${TVX_WARNINGS} ${TVX_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE tvx_testsupport ${ARG_LIBS} ${TVX_LIBRARIES}
    $<LINK_LIBRARY:WHOLE_ARCHIVE,tvx_resources> Qt5::QuickTest Qt5::Quick Qt5::Test)
  tvx_register_test(${name} ${name} GUI ${ARGN})
endfunction()

# Labels: unit, integration, gui (given by GUI), qml; and asan / tsan for the suites the sanitizer
# stages of scripts/test.sh run under AddressSanitizer (with UndefinedBehaviorSanitizer) and
# ThreadSanitizer: a threaded suite carries tsan, or ThreadSanitizer never sees it.
#
# How a hung test ends, named, whatever the load: no limit forecasts how long a suite may take.
# Two limits, both kept by the runner (tests/support/tvx-test-run.sh):
# - A test function (each data row) may run FUNCTION_TIMEOUT seconds (default 600): the runner
#   sets QTEST_FUNCTION_TIMEOUT, and Qt Test's watchdog (C++ suites) or the Qt Quick Test runner's
#   own (tests/support/QmlTestMain.cpp) ends the function that outlives it, naming it, with stacks.
# - A suite that prints no test result for 240 s longer than that (a hang before the first
#   function or after the last one) is ended by the runner's watch (tvx-hang-watch.py), naming it
#   and its last result, with its stacks.
# CTest itself has no limit: one would only end, unnamed, what these end first. TVX_TEST_TIME_SCALE
# stretches both by hand.
function(tvx_register_test testname target)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT;FUNCTION_TIMEOUT;DIR;SETUP" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  if(DEFINED ARG_TIMEOUT)
    message(FATAL_ERROR "${testname}: a suite has no TIMEOUT of its own; FUNCTION_TIMEOUT bounds its "
      "functions, and the runner ends a suite that gives no result (see tvx_register_test)")
  endif()
  set(_runner ${CMAKE_SOURCE_DIR}/tests/support/tvx-test-run.sh)
  if(NOT ARG_FUNCTION_TIMEOUT)
    set(ARG_FUNCTION_TIMEOUT 600)
  endif()
  set(_flags --function-limit ${ARG_FUNCTION_TIMEOUT})
  if(ARG_GUI)
    list(APPEND _flags --gui)
    # The GUI-thread recorder (TVX_GUI_FS_CHECK): the shim preloaded into the suite and the
    # programs it starts, and the log judged at the end of the run.
    if(TVX_GUI_FS_CHECK)
      list(APPEND _flags --gui-fs-check $<TARGET_FILE:tvx_preload_shim> $<TARGET_FILE:tvx_gui_fs_judge>
        ${TVX_GUI_THREAD_ALLOW_LIST})
      add_dependencies(${target} tvx_preload_shim tvx_gui_fs_judge)
      if(testname IN_LIST TVX_GUI_FS_PENDING)
        list(APPEND _flags --gui-fs-pending)
      endif()
    endif()
  endif()
  add_test(NAME ${testname} COMMAND ${_runner} ${_flags} -- $<TARGET_FILE:${target}> ${ARG_ARGS})
  set(_labels ${ARG_LABELS})
  if(ARG_GUI)
    list(APPEND _labels gui)
  endif()
  if(NOT _labels)
    set(_labels unit)
  endif()
  list(REMOVE_DUPLICATES _labels)
  # The sanitizer stages (scripts/test.sh) run the suites labelled asan or tsan, and build only
  # what those need: target tvx_suites_<label>.
  # What the plain run needs (tvx_suites_plain, below): a suite labelled asan or tsan has run whole
  # under a sanitizer before it and is left out there, unless another registration of its program
  # runs.
  if("asan" IN_LIST _labels OR "tsan" IN_LIST _labels)
    set_property(GLOBAL APPEND PROPERTY TVX_SANITIZED_RUN_TARGETS ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY TVX_PLAIN_RUN_TARGETS ${target})
  endif()
  foreach(_stage asan tsan)
    if(_stage IN_LIST _labels)
      if(NOT TARGET tvx_suites_${_stage})
        add_custom_target(tvx_suites_${_stage})
      endif()
      add_dependencies(tvx_suites_${_stage} ${target})
    endif()
  endforeach()
  list(FIND TVX_SUITE_COST_HINTS ${testname} _hint)
  if(_hint GREATER_EQUAL 0)
    math(EXPR _hint "${_hint} + 1")
    list(GET TVX_SUITE_COST_HINTS ${_hint} _cost)
    set_tests_properties(${testname} PROPERTIES COST ${_cost})
  endif()
  set_tests_properties(${testname} PROPERTIES
    LABELS "${_labels}"
    ENVIRONMENT "TVX_SCRATCH_BASE=${CMAKE_BINARY_DIR}/test-scratch;TVX_FIXTURE_DIR=${CMAKE_BINARY_DIR}/test-fixtures;TVX_SOURCE_DIR=${CMAKE_SOURCE_DIR};TVX_BUILD_DIR=${CMAKE_BINARY_DIR};TVX_APP_EXE=$<TARGET_FILE:tavrixo>;TVX_PRIVATE_LIBDIR_FROM_BINDIR=${TVX_PRIVATE_LIBDIR_FROM_BINDIR}")
endfunction()

# tvx_add_fake_library(<target> SOURCES ... FILE <file name> DIR <folder> [DEFINES ...]): a shared
# library for tests only, named as a library the program loads at run time. Never installed.
function(tvx_add_fake_library target)
  cmake_parse_arguments(ARG "" "FILE;DIR" "SOURCES;DEFINES" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${TVX_WARNINGS})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_FILE}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR})
endfunction()

# tvx_place_web_engine_beside(<target> <folder>): <target> is built into <folder>, its application
# folder, and the web engine library is copied there before it, where the web view item opens it.
function(tvx_place_web_engine_beside target folder)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  set(_copy ${folder}/libminiblink.so)
  add_custom_command(OUTPUT ${_copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tvx_webengine> ${_copy}
    DEPENDS tvx_webengine $<TARGET_FILE:tvx_webengine> VERBATIM)
  add_custom_target(${target}_engine DEPENDS ${_copy})
  add_dependencies(${target} ${target}_engine)
endfunction()

# tvx_write_link_graph(<out> <target>...): writes what the build itself says of each target, for
# the layering check (tests/layering): its source folder, the libraries it links directly and its
# sources, one "<key> <value>" line each after a "target <name>" line.
function(tvx_write_link_graph out)
  set(_text "")
  foreach(target IN LISTS ARGN)
    get_target_property(_dir ${target} SOURCE_DIR)
    get_target_property(_links ${target} LINK_LIBRARIES)
    get_target_property(_sources ${target} SOURCES)
    if(NOT _links)
      set(_links "")
    endif()
    string(APPEND _text "target ${target}\ndir ${_dir}\n")
    foreach(link IN LISTS _links)
      string(APPEND _text "link ${link}\n")
    endforeach()
    foreach(source IN LISTS _sources)
      string(APPEND _text "source ${source}\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${_text}" @ONLY)
endfunction()

# tvx_check_leaks(<test>...): under the AddressSanitizer build (TVX_SANITIZE) these suites also
# fail on a leak. LSAN_OPTIONS is read after ASAN_OPTIONS, so the check is on whatever the caller's
# ASAN_OPTIONS say. The suites run without a window system (QTEST_GUILESS_MAIN): Qt's offscreen
# platform leaves its screen behind at exit.
function(tvx_check_leaks)
  if(NOT TVX_SANITIZE)
    return()
  endif()
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "LSAN_OPTIONS=detect_leaks=1")
  endforeach()
endfunction()

# tvx_add_plain_suites_target(): target tvx_suites_plain, everything the plain tree builds by
# default except the programs of the suites that only the sanitizer stages run: what
# scripts/test.sh builds in build/ when it runs every stage. Called once every target exists.
function(tvx_add_plain_suites_target)
  set(_targets "")
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_here DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND _targets ${_here})
    get_property(_subs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subs})
  endwhile()
  get_property(_sanitized GLOBAL PROPERTY TVX_SANITIZED_RUN_TARGETS)
  get_property(_plain GLOBAL PROPERTY TVX_PLAIN_RUN_TARGETS)
  add_custom_target(tvx_suites_plain)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    get_target_property(_excluded ${_target} EXCLUDE_FROM_ALL)
    if(_type STREQUAL "UTILITY" OR _type STREQUAL "INTERFACE_LIBRARY" OR _excluded)
      continue()
    endif()
    if(_target IN_LIST _sanitized AND NOT _target IN_LIST _plain)
      continue()
    endif()
    add_dependencies(tvx_suites_plain ${_target})
  endforeach()
endfunction()
