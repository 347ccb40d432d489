# OpenCV 4.6 (core, imgproc, video) stands in for the 3.1 the library was designed against.
add_library(vq_opencv INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # Debian ships no armhf CMake or pkg-config files for OpenCV (libopencv-dev:armhf cannot be
  # installed beside the amd64 one), so the cross build finds the libraries directly.
  find_path(VQ_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  find_path(VQ_OPENCV_CONFIG_INCLUDE_DIR opencv2/cvconfig.h
    PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE} PATH_SUFFIXES opencv4 REQUIRED)
  target_include_directories(vq_opencv SYSTEM INTERFACE
    ${VQ_OPENCV_INCLUDE_DIR} ${VQ_OPENCV_CONFIG_INCLUDE_DIR})
  foreach(module core imgproc video)
    find_library(VQ_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
    target_link_libraries(vq_opencv INTERFACE ${VQ_OPENCV_${module}_LIBRARY})
  endforeach()
else()
  find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc video)
  target_include_directories(vq_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(vq_opencv INTERFACE opencv_core opencv_imgproc opencv_video)
endif()

find_package(Threads REQUIRED)

# Off ARM the NEON intrinsics compile through SIMDe (header only).
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "arm|aarch64")
  find_path(SIMDE_INCLUDE_DIR simde/arm/neon.h REQUIRED)
endif()
