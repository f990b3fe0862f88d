# Helpers that declare one static library per subsystem and one unit-test
# program per subsystem from the sources found in their folders.

# The folder of a subsystem's operating-system specific sources and tests:
# win32 in the Windows build, posix otherwise.
if(WIN32)
  set(ZK_OS_DIR win32)
else()
  set(ZK_OS_DIR posix)
endif()

# A test scratch folder that the programs under test can reach by name: on
# Windows the build tree seen through Wine's drive Z:.
if(WIN32)
  set(ZK_TEST_TMPDIR "Z:${CMAKE_BINARY_DIR}/test-tmp")
else()
  set(ZK_TEST_TMPDIR "${CMAKE_BINARY_DIR}/test-tmp")
endif()

# zk_subsystem(NAME DIR [DEPS...]): a static library from DIR/*.cpp and, for
# the platform, its operating system's folder. An empty folder gives an interface library so
# that dependants link before the subsystem has code.
function(zk_subsystem name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  if(name STREQUAL "platform")
    file(GLOB more CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/platform/rtl/*.cpp"
         "${PROJECT_SOURCE_DIR}/platform/os/*.cpp"
         "${PROJECT_SOURCE_DIR}/platform/os/${ZK_OS_DIR}/*.cpp")
    list(APPEND sources ${more})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
endfunction()

# zk_test_fixtures(): what every test needs before it runs. Windows: the Wine
# prefix of the build tree, made once (fixture wine_prefix).
function(zk_test_fixtures)
  if(WIN32)
    add_test(NAME wine_prefix COMMAND "${CMAKE_BINARY_DIR}/wine-run" --init-prefix)
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 600)
  endif()
endfunction()

# zk_add_test_program(TARGET LABEL): the tests of one GoogleTest program. On
# Linux every test case is a test of its own; under Wine, whose start costs
# about a second, the program runs once with all its cases.
function(zk_add_test_program target label)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 1200 FIXTURES_REQUIRED wine_prefix)
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${label} TIMEOUT 600
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# zk_unit_tests(NAME LIB): tests/NAME/*.cpp and tests/NAME/<os>/*.cpp into
# test_NAME, linked with LIB, the platform test doubles and GoogleTest; every
# test is labelled "unit".
function(zk_unit_tests name lib)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp"
       "${PROJECT_SOURCE_DIR}/tests/${name}/${ZK_OS_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${lib} platform_testing GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE ZK_TEST_TMPDIR="${ZK_TEST_TMPDIR}")
  zk_add_test_program(test_${name} unit)
endfunction()

# zk_link_private(NAME LIBS...): links LIBS into a subsystem, whichever kind of
# library it is so far.
function(zk_link_private name)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PRIVATE ${ARGN})
  endif()
endfunction()
