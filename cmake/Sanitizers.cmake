# LANTERNFIG_SANITIZE=address,undefined builds the whole tree instrumented;
# UBSan findings abort so a test run cannot pass over them.
if(LANTERNFIG_SANITIZE)
  set(_flags -fsanitize=${LANTERNFIG_SANITIZE} -fno-omit-frame-pointer -g)
  if(LANTERNFIG_SANITIZE MATCHES "undefined")
    list(APPEND _flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_flags})
  add_link_options(-fsanitize=${LANTERNFIG_SANITIZE})
endif()
if(LANTERNFIG_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
