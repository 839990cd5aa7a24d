# Test sources only drive the code under test, which keeps the build's own
# optimisation; compiled without optimisation they build in about half the
# time, and the clean build is most of what a CI run costs.
function(lanternfig_test_sources target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()
