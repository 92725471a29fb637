# Compiler settings every target of the project shares.
#
# Printed digits depend on where each floating-point value is rounded, so: no fast-math,
# no contraction into fused multiply-add, and SSE (never x87) arithmetic on 32-bit x86.
add_library(qws_flags INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(qws_flags INTERFACE
    -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wdouble-promotion
    -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" AND NOT EMSCRIPTEN)
    target_compile_options(qws_flags INTERFACE -msse2 -mfpmath=sse)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32)
    # No STB_GNU_UNIQUE symbols: they would keep the module loaded after dlclose.
    target_compile_options(qws_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
  endif()
  if(QUELVARWINDSPEED_WERROR)
    target_compile_options(qws_flags INTERFACE -Werror)
  endif()
  if(QUELVARWINDSPEED_FUZZ)
    # Coverage feedback from the library itself, not just from the fuzzer's own code.
    target_compile_options(qws_flags INTERFACE -fsanitize=fuzzer-no-link)
  endif()
  if(QUELVARWINDSPEED_SANITIZE)
    target_compile_options(qws_flags INTERFACE
      -fsanitize=${QUELVARWINDSPEED_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(qws_flags INTERFACE -fsanitize=${QUELVARWINDSPEED_SANITIZE})
  endif()
endif()

# A shared library exports what its version script says and nothing else, and links with
# no undefined symbol left (ELF platforms).
function(qws_export_only target map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,-z,defs)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
