# OpenCV 4.6 (core, imgproc, video) stands in for the 3.1 the library was designed against.
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc video)
add_library(vq_opencv INTERFACE)
target_include_directories(vq_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(vq_opencv INTERFACE opencv_core opencv_imgproc opencv_video)

find_package(Threads REQUIRED)

# Off ARM the NEON intrinsics compile through SIMDe (header only).
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "arm|aarch64")
  find_path(SIMDE_INCLUDE_DIR simde/arm/neon.h REQUIRED)
endif()
