# The Windows build's tests, for now the unit tests beside the sources (the
# host-level tests here follow once programs run on Windows). GoogleTest is
# built from source, from Debian's googletest package unless told otherwise.
# A cross build runs the tests under wine with a prefix of its own inside the
# build tree, made once by the build, before anything runs under wine.
set(TARVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows tests")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

file(GLOB TARVO_UNIT_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*_test.cc)
# Left out on Windows, each for the reason on its line.
set(TARVO_POSIX_ONLY_UNIT_TESTS
  # Local time under POSIX TZ rules (TZ strings, right/ zones) set per case.
  engine/local_time_test.cc
  # The job pool's pipe and FIFO; Windows' named semaphore comes with programs.
  platform/job_pool_test.cc)
foreach(test ${TARVO_POSIX_ONLY_UNIT_TESTS})
  list(REMOVE_ITEM TARVO_UNIT_TESTS ${PROJECT_SOURCE_DIR}/src/${test})
endforeach()
set(TARVO_UNIT_TEST_SUPPORT temp_dir.cc stack_bounds.cc database_builder.cc literal_expansion.cc test_host.cc)
list(TRANSFORM TARVO_UNIT_TEST_SUPPORT PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/support/)

# The program the tests start, built for Windows as for Linux: wine runs no
# Linux program.
add_executable(test_program helpers/test_program.c)

add_executable(tarvo_unit_tests ${TARVO_UNIT_TESTS} ${TARVO_UNIT_TEST_SUPPORT})
target_include_directories(tarvo_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarvo_unit_tests PRIVATE tarvo_core GTest::gtest GTest::gtest_main)
target_compile_definitions(tarvo_unit_tests PRIVATE TARVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TARVO_TEST_PROGRAM="$<TARGET_FILE:test_program>")
add_dependencies(tarvo_unit_tests test_program)

if(CMAKE_CROSSCOMPILING)
  # wine's first start in a fresh prefix builds it, and wine processes that
  # start together on a prefix still being built fail: the build makes the
  # prefix once, before the test program, whose tests are then listed (the
  # first start under wine) and run. wine's default wineserver starts on
  # demand and goes with the last wine process: a persistent one would keep
  # wine's pipes open past ctest's end.
  find_program(TARVO_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(TARVO_WINE64 wine64 REQUIRED)
  find_program(TARVO_WINEBOOT wineboot REQUIRED)
  set(TARVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
  set(TARVO_WINE_ENVIRONMENT WINEPREFIX=${TARVO_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  add_custom_command(OUTPUT ${TARVO_WINEPREFIX}/system.reg
    COMMAND ${CMAKE_COMMAND} -E env ${TARVO_WINE_ENVIRONMENT} ${TARVO_WINEBOOT} -i
    COMMENT "Making the wine prefix for the Windows tests" VERBATIM)
  add_custom_target(tarvo_wine_prefix ALL DEPENDS ${TARVO_WINEPREFIX}/system.reg)
  add_dependencies(tarvo_unit_tests tarvo_wine_prefix)
  set_target_properties(tarvo_unit_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;${TARVO_WINE_ENVIRONMENT};${TARVO_WINE64}")
endif()
gtest_discover_tests(tarvo_unit_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

# A host written as a Windows IDE writes one: it loads tarvo.dll and takes its
# functions by ordinal, so it links nothing of the library. It stands beside
# the DLLs, where the loader finds quernex.dll for tarvo.dll.
add_executable(tarvo_ide_host_tests windows/ide_host_test.cc)
target_include_directories(tarvo_ide_host_tests PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(tarvo_ide_host_tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(tarvo_ide_host_tests PRIVATE TARVO_DLL="$<TARGET_FILE:tarvo>"
  TARVO_TEST_PROGRAM="$<TARGET_FILE:test_program>" TARVO_PRODUCT_VERSION="${PROJECT_VERSION}")
set_target_properties(tarvo_ide_host_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tarvo_ide_host_tests tarvo quernex_dll test_program tarvo_wine_prefix)
if(CMAKE_CROSSCOMPILING)
  set_target_properties(tarvo_ide_host_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;${TARVO_WINE_ENVIRONMENT};${TARVO_WINE64}")
endif()
gtest_discover_tests(tarvo_ide_host_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)

# tarvo.exe, run as a user of cmd.exe runs it.
add_executable(tarvo_cli_tests windows/cli_test.cc)
target_link_libraries(tarvo_cli_tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(tarvo_cli_tests PRIVATE TARVO_CLI="$<TARGET_FILE:tarvo_cli>"
  TARVO_TEST_PROGRAM="$<TARGET_FILE:test_program>")
add_dependencies(tarvo_cli_tests tarvo_cli test_program tarvo_wine_prefix)
if(CMAKE_CROSSCOMPILING)
  set_target_properties(tarvo_cli_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;${TARVO_WINE_ENVIRONMENT};${TARVO_WINE64}")
endif()
gtest_discover_tests(tarvo_cli_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
