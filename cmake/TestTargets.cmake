# Test sources only drive the code under test, which keeps the build's own
# optimisation; compiled without optimisation they build in about half the
# time, and the clean build is most of what a CI run costs. Without
# optimisation most of a test batch's time goes to emitting the same template
# code (GoogleTest, Asio, the JSON library) that every other batch emits too,
# so test sources go in batches three times the size: a third fewer seconds
# for the same files.
function(lanternfig_test_sources target)
  target_compile_options(${target} PRIVATE -O0)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 24)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    lanternfig_test_program(${target})
  endif()
endfunction()

# Programs that only the tests run (test binaries, the helpers they start,
# corpus replayers) link with mold where it is installed: four times sooner
# than the default linker on binaries of this size. (lld 14 links them as
# fast, but its binaries abort when an exception leaves some of g++'s frames.)
# The programs we ship and the benchmarks keep the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold LANTERNFIG_HAS_MOLD)
if(LANTERNFIG_SANITIZE AND LANTERNFIG_HAS_MOLD)
  # An instrumented build is never shipped: all of it links with mold.
  add_link_options(-fuse-ld=mold)
endif()
function(lanternfig_test_program target)
  if(LANTERNFIG_HAS_MOLD AND NOT LANTERNFIG_SANITIZE)
    target_link_options(${target} PRIVATE -fuse-ld=mold)
  endif()
endfunction()

# A GoogleTest run under a private Xvfb server, for screenshots: `filter`
# picks the cases; ENVIRONMENT adds variables to QT_QPA_PLATFORM=xcb. The
# test is registered whether or not xvfb-run is installed now
# (scripts/install-deps.sh installs it): without it the test fails instead of
# vanishing, and a skipped screenshot or a filter that matched nothing fails
# it too.
function(lanternfig_xvfb_test name target filter)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "ENVIRONMENT")
  add_test(NAME ${name}
           COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;${ARG_ENVIRONMENT}"
    FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\];0 tests from 0 test suites ran")
endfunction()
