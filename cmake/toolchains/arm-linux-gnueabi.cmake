# ARM Linux with software floating point (armv5te, soft-float ABI): every float
# operation goes through the software IEEE routines, as on the devices the library was
# made for.
set(QWS_TRIPLET arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-common.cmake)
