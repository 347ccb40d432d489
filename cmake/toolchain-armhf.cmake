# Cross build for ARMv7-A with NEON (hard-float), using Debian's cross compiler and the armhf
# multiarch libraries. Tests run through qemu user-mode emulation via ctest.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# -Wno-psabi: gcc notes an ABI change for passing NEON vectors by value; nothing here crosses an
# ABI boundary with them.
set(VQ_ARM_FLAGS "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${VQ_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VQ_ARM_FLAGS}")

# The armhf libraries come from multiarch (/usr/lib/arm-linux-gnueabihf), not from the cross
# toolchain's own tree; the linker needs their dependencies (TBB, zlib, ...) resolved there too.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,/usr/lib/arm-linux-gnueabihf:/lib/arm-linux-gnueabihf")
endforeach()

# Only armhf libraries and packages; build-host programs are still found as usual.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-arm through a wrapper that keeps re-executed test programs (death tests) under emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-run)
