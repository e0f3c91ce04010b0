# Compile options shared by every target of the project.
#
# Floating-point contraction stays off and fast-math is never used: the watermark writer in the engine and the
# reader in the decoder library must compute bit-identical transform coefficients from the same source.
add_library(zentaro_options INTERFACE)
target_compile_options(zentaro_options INTERFACE
  -Wall -Wextra
  $<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>
  $<$<COMPILE_LANGUAGE:C>:-ffp-contract=off>
  -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  target_compile_options(zentaro_options INTERFACE -msse2)
endif()
# The project's vector layer on its scalar backend, and its 256-bit kernels off. The compiler's own vectorisation
# of plain loops is untouched by it.
if(ZENTARO_FORCE_SCALAR_SIMD)
  target_compile_definitions(zentaro_options INTERFACE TOLV_SIMD_FORCE_SCALAR=1)
endif()
if(ZENTARO_SANITIZE AND ZENTARO_SANITIZE_THREAD)
  message(FATAL_ERROR "AddressSanitizer and ThreadSanitizer cannot be combined")
endif()
if(ZENTARO_SANITIZE_THREAD)
  target_compile_options(zentaro_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zentaro_options INTERFACE -fsanitize=thread)
endif()
if(ZENTARO_SANITIZE)
  target_compile_options(zentaro_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(zentaro_options INTERFACE -fsanitize=address,undefined)
endif()
