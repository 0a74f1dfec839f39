# SPDX-License-Identifier: MIT
# Cross-building for Linux on arm64 with Debian's aarch64 toolchain; the tests run under
# qemu-user with the cross toolchain's library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(KRELNL_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${KRELNL_SYSROOT} /usr/lib/aarch64-linux-gnu /usr/include/aarch64-linux-gnu)
set(KRELNL_ARCHIVE_TARGET linux-arm64)
include(${CMAKE_CURRENT_LIST_DIR}/archive-prefix.cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KRELNL_SYSROOT})
