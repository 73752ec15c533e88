# Two precompiled headers per build (and one per target built with OpenMP): quorvex_base's (the standard library, fmt, nlohmann and
# spdlog, which every module includes) and quorvex_testing's (the same plus GoogleTest).
# Every other target reuses one of them instead of compiling its own copy: a header compile costs
# ten times what one unit saves by it, so a copy per target cost more than it saved.
#
# Call quorvex_share_precompiled_headers() once every target exists. A target that sets its own
# PRECOMPILE_HEADERS or PRECOMPILE_HEADERS_REUSE_FROM keeps them; one that sets
# DISABLE_PRECOMPILE_HEADERS gets none.

# Outside headers only: g++ includes a `#pragma once` header a second time when a precompiled
# header already holds it.
set(QUORVEX_PCH_HEADERS
    <algorithm> <array> <chrono> <cmath> <concepts> <cstdint> <filesystem> <functional> <limits>
    <map> <memory> <mutex> <optional> <span> <string> <string_view> <tuple> <type_traits>
    <utility> <variant> <vector>
    <fmt/format.h> <nlohmann/json.hpp> <tl/expected.hpp> <spdlog/spdlog.h>)

function(quorvex_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    quorvex_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(quorvex_share_precompiled_headers)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  target_precompile_headers(quorvex_base PRIVATE ${QUORVEX_PCH_HEADERS})
  # quorvex_base compiles with -pthread (from its libraries' pkg-config flags), which defines
  # _REENTRANT; g++ skips a precompiled header made with a macro the unit lacks, so every unit
  # that reuses it gets the same flag.
  target_compile_options(quorvex_base PUBLIC -pthread)
  set(test_pch)
  if(TARGET quorvex_testing)
    target_precompile_headers(quorvex_testing PRIVATE ${QUORVEX_PCH_HEADERS} <gtest/gtest.h>)
    set(test_pch quorvex_testing)
  endif()
  quorvex_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target STREQUAL quorvex_base OR target STREQUAL quorvex_testing)
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    if(own OR reused OR disabled)
      continue()
    endif()
    # The suites' header for whatever links the suites' helpers (and so GoogleTest's definitions).
    get_target_property(libs ${target} LINK_LIBRARIES)
    set(is_test OFF)
    if(test_pch AND "${test_pch}" IN_LIST libs)
      set(is_test ON)
    endif()
    # -fopenmp defines _OPENMP, which the shared headers were not made with: such a target
    # compiles its own.
    if("OpenMP::OpenMP_CXX" IN_LIST libs)
      if(is_test)
        target_precompile_headers(${target} PRIVATE ${QUORVEX_PCH_HEADERS} <gtest/gtest.h>)
      else()
        target_precompile_headers(${target} PRIVATE ${QUORVEX_PCH_HEADERS})
      endif()
    elseif(is_test)
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${test_pch})
    else()
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM quorvex_base)
    endif()
  endforeach()
endfunction()
