# Installation: the legacy module and the numeric library with their headers, the windspeed
# command, a CMake package (QuelvarWindSpeed::QuelvarWindSpeed, QuelvarWindSpeed::QuelvarWind)
# and a pkg-config file for each library.
include(CMakePackageConfigHelpers)

set(QWS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuelvarWindSpeed)

install(TARGETS QuelvarWindSpeed QuelvarWind hostframework hostframework_headers
  EXPORT QuelvarWindSpeedTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/quelvarwindspeed.h ${PROJECT_SOURCE_DIR}/include/quelvarwind.h
  ${PROJECT_SOURCE_DIR}/include/quelvarwind_uncertainty.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The host framework stand-in's header, for hosts that look up the module's resources.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/hostframework/include/hostframework
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/src/module/QuelvarWindSpeed.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET windspeed)
  install(TARGETS windspeed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT QuelvarWindSpeedTargets
  NAMESPACE QuelvarWindSpeed::
  DESTINATION ${QWS_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuelvarWindSpeedConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuelvarWindSpeedConfig.cmake
  INSTALL_DESTINATION ${QWS_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuelvarWindSpeedConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuelvarWindSpeedConfig.cmake
              ${PROJECT_BINARY_DIR}/QuelvarWindSpeedConfigVersion.cmake
  DESTINATION ${QWS_CMAKE_DIR})

# The .pc file finds the prefix from where it lies, so the tree can be installed anywhere.
file(RELATIVE_PATH QWS_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QWS_PC_TO_PREFIX "${QWS_PC_TO_PREFIX}")
foreach(pc quelvarwindspeed quelvarwind)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
