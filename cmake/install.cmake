# Installation: the public headers under include/oiexchange/, the shared
# library with its SONAME, a pkg-config file and a CMake package
# (find_package(oiexchange) gives the target oiexchange::oiexchange).  The
# tool and the example install from their own folders.
include(CMakePackageConfigHelpers)

set(OI_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/oiexchange)

install(TARGETS oiexchange EXPORT oiexchangeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/oiexchange)
install(EXPORT oiexchangeTargets
  NAMESPACE oiexchange::
  DESTINATION ${OI_CMAKE_PACKAGE_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/oiexchangeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/oiexchangeConfig.cmake
  INSTALL_DESTINATION ${OI_CMAKE_PACKAGE_DIR})
# Until 1.0 a minor release may change the binary interface.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/oiexchangeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/oiexchangeConfig.cmake
  ${PROJECT_BINARY_DIR}/oiexchangeConfigVersion.cmake
  DESTINATION ${OI_CMAKE_PACKAGE_DIR})

# The pkg-config file names the prefix that is in effect when installing,
# which `cmake --install --prefix` may set long after configuration.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(OI_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(OI_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(OI_PC_FILE ${PROJECT_BINARY_DIR}/oiexchange-install.pc)
install(CODE "
  set(OI_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(OI_PC_LIBDIR [[${OI_PC_LIBDIR}]])
  set(OI_PC_INCLUDEDIR [[${OI_PC_INCLUDEDIR}]])
  set(OI_PC_VERSION \"${PROJECT_VERSION}\")
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/oiexchange.pc.in]]
                 [[${OI_PC_FILE}]] @ONLY)
")
install(FILES ${OI_PC_FILE}
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  RENAME oiexchange.pc)
