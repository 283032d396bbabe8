# Shared build rules: warnings, sanitizers and the small helpers every folder uses.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(PENDREL_SANITIZE OR PENDREL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(PENDREL_FUZZ)
  # Coverage instrumentation for everything; only the fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Adds every child folder of `parent` that holds a CMakeLists.txt.
function(pendrel_add_children parent)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${parent}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# pendrel_library(name SOURCES ... LIBS ...): a static library named pendrel_<name>,
# with the project root on its include path.
function(pendrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(pendrel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(pendrel_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(pendrel_${name} PUBLIC ${ARG_LIBS})
endfunction()

# pendrel_test(name SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program registered with ctest.
function(pendrel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# pendrel_fuzz(name SOURCE file LIBS ... ): a libFuzzer target; its seed corpus lives in
# fuzz/corpus/<name>/ and CI runs every target briefly on it.
function(pendrel_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY PENDREL_FUZZ_TARGETS ${name})
endfunction()

# pendrel_bench(name SOURCES ... LIBS ...): a Google Benchmark program.
function(pendrel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
