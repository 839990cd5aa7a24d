# LANTERNFIG_SANITIZE=address,undefined builds the whole tree instrumented;
# UBSan findings abort so a test run cannot pass over them.
if(LANTERNFIG_SANITIZE)
  set(_flags -fsanitize=${LANTERNFIG_SANITIZE} -fno-omit-frame-pointer -g)
  if(LANTERNFIG_SANITIZE MATCHES "undefined")
    list(APPEND _flags -fno-sanitize-recover=undefined)
    # clang 14 cannot emit the function check's data for coroutine frames
    # ("Cannot represent a difference across sections").
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      list(APPEND _flags -fno-sanitize=function)
    endif()
  endif()
  if(LANTERNFIG_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio's fences are not instrumented; g++ says so on every use.
    list(APPEND _flags -Wno-tsan)
  endif()
  add_compile_options(${_flags})
  add_link_options(-fsanitize=${LANTERNFIG_SANITIZE})
endif()
if(LANTERNFIG_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
