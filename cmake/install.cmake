# The installable package: `cmake --install <build> --prefix <dir>` puts
#   lib/libos.a                     the services library
#   include/os/<module>/...         its public headers, in the source layout
#   bin/                            the programs and the tools
#   lib/cmake/zor/                  the package config: find_package(zor)
# under the prefix. Another project then builds against it with
#   find_package(zor REQUIRED)
#   target_link_libraries(app PRIVATE zor::os)
# (see tests/package/consumer and scripts/package_check.sh).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OS_PACKAGE_VERSION 1.0.0)
set(OS_PACKAGE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zor)

# Public headers: each module's own header and what those include.
set(OS_PUBLIC_HEADERS os/platform/ostypes.h)
foreach(module cfg log mem file string locale sync thread time xml xmltask resource)
  if(EXISTS ${PROJECT_SOURCE_DIR}/os/${module}/os_cos${module}.h)
    list(APPEND OS_PUBLIC_HEADERS os/${module}/os_cos${module}.h)
  endif()
endforeach()
foreach(header ${OS_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder})
endforeach()

install(TARGETS os EXPORT zorTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS folderprep language zorres RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT zorTargets NAMESPACE zor:: DESTINATION ${OS_PACKAGE_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zorConfig.cmake.in ${CMAKE_BINARY_DIR}/zorConfig.cmake
                              INSTALL_DESTINATION ${OS_PACKAGE_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zorConfigVersion.cmake VERSION ${OS_PACKAGE_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zorConfig.cmake ${CMAKE_BINARY_DIR}/zorConfigVersion.cmake
        DESTINATION ${OS_PACKAGE_CMAKEDIR})
