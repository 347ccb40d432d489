# What an integrator gets from `cmake --install`: the shared object, the public header, a CMake
# package (vantoril::vantoril) and a pkg-config file. Nothing else has install rules.
include(CMakePackageConfigHelpers)

set(VQ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantoril)
set(VQ_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS vantoril EXPORT vantorilTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/lib/vq/include/vantoril.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The library's imaging and thread dependencies are private to the shared object, so the package
# needs no find_dependency of its own.
install(EXPORT vantorilTargets NAMESPACE vantoril:: FILE vantorilConfig.cmake
        DESTINATION ${VQ_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantorilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantorilConfigVersion.cmake
        DESTINATION ${VQ_CMAKE_PACKAGE_DIR})

# The prefix may still change at install time (cmake --install --prefix), so the pkg-config file
# finds it from its own location; a libdir given as an absolute path pins it instead.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VQ_PC_UP "/${VQ_PKGCONFIG_DIR}" "/")
  string(REGEX REPLACE "/$" "" VQ_PC_UP "${VQ_PC_UP}")
  set(VQ_PC_PREFIX "\${pcfiledir}/${VQ_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VQ_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VQ_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vantoril.pc.in ${PROJECT_BINARY_DIR}/vantoril.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantoril.pc DESTINATION ${VQ_PKGCONFIG_DIR})
