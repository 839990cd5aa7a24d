# Test sources only drive the code under test, which keeps the build's own
# optimisation; compiled without optimisation they build in about half the
# time, and the clean build is most of what a CI run costs.
function(lanternfig_test_sources target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# A GoogleTest run under a private Xvfb server, for screenshots: `filter`
# picks the cases; ENVIRONMENT adds variables to QT_QPA_PLATFORM=xcb. Without
# xvfb-run there is no such test.
function(lanternfig_xvfb_test name target filter)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "" "ENVIRONMENT")
  find_program(XVFB_RUN xvfb-run)
  if(NOT XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;${ARG_ENVIRONMENT}")
endfunction()
