# Test sources only drive the code under test, which keeps the build's own
# optimisation; compiled without optimisation they build in about half the
# time, and the clean build is most of what a CI run costs.
function(lanternfig_test_sources target)
  target_compile_options(${target} PRIVATE -O0)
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
