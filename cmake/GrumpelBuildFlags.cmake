# The flags every build of the program gets besides its build type's:
#
# - Debian's hardening (GRUMPEL_HARDENING, on unless a preset turns it off:
#   the sanitizer and fuzz builds do). These are the flags `dpkg-buildflags`
#   gives on Debian 12 for C++ (its CPPFLAGS, CXXFLAGS and LDFLAGS), with
#   BIND_NOW added as its "hardening=+all" does:
#     -D_FORTIFY_SOURCE=2             checked variants of the string and
#                                     printf functions (the __*_chk imports)
#     -fstack-protector-strong        a canary in every function with arrays
#                                     or addresses of locals
#     -Wformat -Werror=format-security  no printf with a format not a literal
#     -Wl,-z,relro -Wl,-z,now         relocations resolved at start-up, then
#                                     made read-only
#   PIE is the compiler's own default on Debian. They are written down here
#   rather than asked of dpkg-buildflags, so that the build does not need
#   dpkg-dev and gives the same binaries whatever DEB_BUILD_OPTIONS or
#   DEB_*FLAGS_APPEND say in the environment; tests/package checks what
#   reached the ELF files.
# - Reproducibility, always: the source and build folders are both written
#   "." in the debug information, in __FILE__ and in the assembler's line
#   information (gcc hands -ffile-prefix-map to as), so that the binaries do
#   not depend on where the tree was checked out or built; -Wdate-time (an
#   error with the warnings-as-errors presets) keeps __DATE__ and __TIME__
#   out. A debugger started at the top of the source tree finds the sources.
option(GRUMPEL_HARDENING "Build with Debian's hardening flags" ON)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # gcc looks the maps up newest first: a build folder inside the source
  # folder is found first, so its name is not written either.
  add_compile_options(
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
    $<$<COMPILE_LANGUAGE:CXX>:-Wdate-time>)
endif()

if(GRUMPEL_HARDENING)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-Wformat;-Werror=format-security>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
