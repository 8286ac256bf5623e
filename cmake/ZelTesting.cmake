# Only the tests need GoogleTest: a build without them (BUILD_TESTING off, as an install) does not.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()

set(ZEL_TEST_WRAPPER ${CMAKE_SOURCE_DIR}/cmake/run-test)

# zel_add_gtest(<name> SOURCES <file>... [LIBS <target>...] [LABELS <label>...] [GL] [TIMEOUT <s>])
# One GoogleTest program registered as one CTest test. It runs through run-test, which gives it a
# fresh, empty HOME. GL tests carry the label "gl" and are run under Xvfb by scripts/test.
function(zel_add_gtest name)
  cmake_parse_arguments(ARG "GL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ZELU_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ZEL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ZEL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    ZEL_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
    ZEL_PYTHON="${ZELU_PYTHON}")
  add_test(NAME ${name} COMMAND ${ZEL_TEST_WRAPPER} $<TARGET_FILE:${name}>)
  set(labels ${ARG_LABELS})
  if(ARG_GL)
    list(APPEND labels gl)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ZEL_PYTHON=${ZELU_PYTHON};ZEL_SOURCE_ROOT=${CMAKE_SOURCE_DIR}")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# zel_add_fuzzer(<name> SOURCES <file>... [LIBS <target>...] CORPUS <dir> [RUNS <n>])
# Built only in the fuzz configuration; the CTest entry runs it for a fixed number of runs
# over its seed corpus (copied, so the repository's corpus is never written to).
function(zel_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELU_FUZZ)
    return()
  endif()
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_test(NAME ${name} COMMAND ${ZEL_TEST_WRAPPER} --fuzz ${ARG_CORPUS} $<TARGET_FILE:${name}> -runs=${ARG_RUNS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900)
endfunction()

# zel_add_bench(<name> SOURCES <file>... [LIBS <target>...]): a Google Benchmark program, built, never run as a test.
function(zel_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ZELU_FUZZ OR ZELU_SANITIZE)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE ZEL_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench/support)
endfunction()

# A silent Ogg stream of 8 channels at 96 kHz that decodes to `bytes`, about 10 KB compressed, made
# once at build time (oggenc takes seconds over it) and given to `test` as ZEL_TEST_SILENCE_OGG.
# Without oggenc the test goes without it.
function(zel_add_silent_ogg test file bytes)
  find_program(ZEL_OGGENC oggenc)
  if(NOT ZEL_OGGENC OR NOT TARGET ${test})
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${file})
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "head -c ${bytes} /dev/zero | '${ZEL_OGGENC}' -Q -r -B 16 -C 8 -R 96000 -q -1 -o '${out}' -"
    COMMENT "Encoding a silent Ogg stream of ${bytes} bytes decoded"
    VERBATIM)
  add_custom_target(${test}_silence DEPENDS ${out})
  add_dependencies(${test} ${test}_silence)
  target_compile_definitions(${test} PRIVATE ZEL_TEST_SILENCE_OGG="${out}")
endfunction()
