# The native tree built for i386 (build/native32): the kit's logic in the product's word size, with
# g++'s multilib and Debian's i386 libraries. Where this host's kernel runs no 32-bit code, every program
# of the tree runs through qemu-user: the tests ctest starts, the discovery of their cases at build time,
# and the programs a test starts in turn (TVK_PROGRAM_RUNNER, see tests/CMakeLists.txt).
#
# TVK_NATIVE32_RUNNER, when set, names the way instead: "qemu-i386" on a host that could run the tree
# directly, to try what a 64-bit-only host does, or "direct".
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The i386 packages' libraries, never the host's: find_package(ZLIB) and find_package(OpenSSL) look in
# /usr/lib/i386-linux-gnu through the architecture above, and pkg-config reads the i386 packages' files.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)

set(runner "$ENV{TVK_NATIVE32_RUNNER}")
if(runner STREQUAL "")
  # The i386 dynamic loader starts where the kernel runs 32-bit code, and is refused at once
  # ("Exec format error") where it does not.
  execute_process(COMMAND /lib/ld-linux.so.2 --version RESULT_VARIABLE direct OUTPUT_QUIET ERROR_QUIET)
  if(direct EQUAL 0)
    set(runner direct)
  else()
    set(runner qemu-i386)
  endif()
endif()
# scripts/test names the way in its summary.
set(TVK_NATIVE32_RUNS ${runner} CACHE INTERNAL "How build/native32 runs its programs: direct or qemu-i386")
if(runner STREQUAL "qemu-i386")
  find_program(TVK_QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TVK_QEMU_I386})
elseif(NOT runner STREQUAL "direct")
  message(FATAL_ERROR "TVK_NATIVE32_RUNNER is \"${runner}\": direct or qemu-i386")
endif()
