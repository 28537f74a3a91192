# FLANN's C interface from Debian's libflann-dev.
#   FLANN::FLANN   imported target (flann/flann.h and libflann.so)
# The package's pkg-config file asks for HDF5, which the C interface's shared
# library does not need at link time, so the library is found directly.
find_path(FLANN_INCLUDE_DIR flann/flann.h)
find_library(FLANN_LIBRARY NAMES flann)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FLANN REQUIRED_VARS FLANN_LIBRARY FLANN_INCLUDE_DIR)

if(FLANN_FOUND AND NOT TARGET FLANN::FLANN)
  add_library(FLANN::FLANN SHARED IMPORTED GLOBAL)
  set_target_properties(FLANN::FLANN PROPERTIES
    IMPORTED_LOCATION "${FLANN_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FLANN_INCLUDE_DIR}")
endif()
