# Cross-building for arm64 (a Raspberry Pi 3, 4 or 5 with a 64-bit Debian)
# with Debian's cross compiler and the arm64 libraries installed through
# multiarch; scripts/cross-arm64.sh sets it all up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's lld links for the host: the code order list stays off.
set(STATORIUM_LLD OFF CACHE FILEPATH "no lld for the target" FORCE)
# ARM's char is unsigned; say so, so that any compiler builds it the same.
set(CMAKE_C_FLAGS_INIT -funsigned-char)
set(CMAKE_CXX_FLAGS_INIT -funsigned-char)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
