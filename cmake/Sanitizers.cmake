# LANTERNFIG_SANITIZE=address,undefined builds the whole tree instrumented;
# UBSan findings abort so a test run cannot pass over them. Line tables are
# all a sanitizer's stack trace reads: full debug information would make the
# instrumented build a quarter slower and its binaries twice the size.
if(LANTERNFIG_SANITIZE)
  set(_flags -fsanitize=${LANTERNFIG_SANITIZE} -fno-omit-frame-pointer -g1)
  set(_link_flags -fsanitize=${LANTERNFIG_SANITIZE})
  if(LANTERNFIG_SANITIZE MATCHES "address")
    # Each test runs in a process of its own. A position-independent test
    # binary spent a second of every start in the dynamic loader, relocating
    # the four million pointers that the instrumentation's metadata holds;
    # built at a fixed address it has none to relocate.
    list(APPEND _flags -fno-pie)
    list(APPEND _link_flags -no-pie)
  endif()
  if(LANTERNFIG_SANITIZE MATCHES "undefined")
    list(APPEND _flags -fno-sanitize-recover=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # clang 14 cannot emit the function check's data for coroutine frames
      # ("Cannot represent a difference across sections").
      list(APPEND _flags -fno-sanitize=function)
    else()
      # clang's "undefined" checks float-to-integer conversions that do not
      # fit; g++ leaves that check out of the group, and out of what
      # -fno-sanitize-recover=undefined makes fatal.
      list(APPEND _flags -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
      list(APPEND _link_flags -fsanitize=float-cast-overflow)
    endif()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The runtimes linked into each program, as clang does: with g++'s shared
    # ASan runtime a child started with LD_PRELOAD (the Companion's caller
    # check is tested so) stops at once, "ASan runtime does not come first".
    if(LANTERNFIG_SANITIZE MATCHES "address")
      list(APPEND _link_flags -static-libasan)
    endif()
    if(LANTERNFIG_SANITIZE MATCHES "undefined")
      list(APPEND _link_flags -static-libubsan)
    endif()
    if(LANTERNFIG_SANITIZE MATCHES "thread")
      list(APPEND _link_flags -static-libtsan)
    endif()
  endif()
  if(LANTERNFIG_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Asio's fences are not instrumented; g++ says so on every use.
    list(APPEND _flags -Wno-tsan)
  endif()
  add_compile_options(${_flags})
  add_link_options(${_link_flags})
endif()
if(LANTERNFIG_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
