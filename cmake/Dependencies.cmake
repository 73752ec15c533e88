# Every dependency comes from Debian's -dev packages (scripts/deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(tl-expected REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenMP REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(VIPS_CPP REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(USB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
pkg_check_modules(PUGIXML IMPORTED_TARGET pugixml)
pkg_check_modules(PLIST IMPORTED_TARGET libplist-2.0)
if(QUORVEX_SHELL)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()

# A module is one static library named quorvex_<module> built from the .cpp files of
# src/<module>; its link line is its dependency list.
# Gives `target` the include root of the folder `dir` as "<name>/...", and of its generated headers.
function(quorvex_include_root target name dir scope)
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  if(NOT EXISTS ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
  endif()
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/${name}/${name})
  target_include_directories(${target} ${scope} ${root} ${PROJECT_BINARY_DIR}/generated/${name})
endfunction()

set(QUORVEX_UNITY_BATCH 8 CACHE STRING "How many of a module's sources compile as one unit")
# clang-tidy reads the units too (scripts/tidy.py), and the include of a source there is meant.
function(quorvex_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEX_UNITY_BATCH}
                                             UNITY_BUILD_CODE_BEFORE_INCLUDE "// NOLINTNEXTLINE(bugprone-suspicious-include)")
endfunction()
function(quorvex_module name)
  cmake_parse_arguments(M "" "" "PUBLIC;PRIVATE;SOURCES" ${ARGN})
  if(M_SOURCES)
    set(sources ${M_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A module still made only of headers links as an empty library.
    set(sources ${PROJECT_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(quorvex_${name} STATIC ${sources})
  # A module compiles as units of a few of its sources each: every source includes the same
  # standard, fmt, JSON and spdlog headers, whose parse and templates were most of each compile,
  # and a unit compiles them once for all its sources. So no two sources of a module may define
  # one name in their unnamed namespaces. QUORVEX_UNITY_BATCH=1 compiles each source alone.
  quorvex_unity(quorvex_${name})
  # A module sees its own headers and those of the modules it links, nothing else: its include
  # root holds one link, <name> -> src/<name>, and its generated headers have a root of their own
  # (generated/<name>/<name>/). An include of an undeclared module fails to compile.
  quorvex_include_root(quorvex_${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR} PUBLIC)
  target_link_libraries(quorvex_${name} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY QUORVEX_MODULES quorvex_${name})
endfunction()

# A test suite is one GoogleTest executable per module. CTest runs it as SHARDS processes (1 unless
# given), each a GoogleTest shard of its tests: a process per test cost more than the tests
# themselves (a fresh address space, every library loaded and, under the sanitizers, their start
# and leak check: twice the suites' CPU time), while shards keep the cores busy.
find_package(GTest REQUIRED)
function(quorvex_test name)
  cmake_parse_arguments(T "" "SHARDS" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} quorvex_testing GTest::gmock GTest::gtest_main)
  # A suite compiles as one unit: its files instantiate the same GoogleTest, JSON and record
  # templates, which one unit compiles once (a quarter of the separate compiles' time).
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  # Each shard carries the suite's name as its label, so a run can pick suites (ctest -L). No test
  # may reach a real USB or serial device: the hardware switch is on for all of them.
  foreach(shard RANGE 1 ${T_SHARDS})
    if(T_SHARDS EQUAL 1)
      set(test ${name}_tests)
    else()
      set(test ${name}_tests.${shard}of${T_SHARDS})
    endif()
    math(EXPR index "${shard} - 1")
    add_test(NAME ${test} COMMAND ${name}_tests)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "QUORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}"
      ENVIRONMENT_MODIFICATION "QUORVEX_NO_HARDWARE=set:1"
      LABELS ${name})
  endforeach()
endfunction()
