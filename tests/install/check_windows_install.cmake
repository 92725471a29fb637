# The Windows build installs the legacy DLL with its import library and .def file, the
# numeric DLL with its import library, the headers and the CMake and pkg-config files.
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/QuelvarWindSpeed.dll bin/hostframework.dll bin/windspeed.exe
             lib/libQuelvarWindSpeed.dll.a lib/QuelvarWindSpeed.def include/quelvarwindspeed.h
             bin/QuelvarWind.dll lib/libQuelvarWind.dll.a include/quelvarwind.h
             lib/pkgconfig/quelvarwind.pc
             include/hostframework/hostframework.h
             lib/cmake/QuelvarWindSpeed/QuelvarWindSpeedConfig.cmake
             lib/cmake/QuelvarWindSpeed/QuelvarWindSpeedConfigVersion.cmake
             lib/pkgconfig/quelvarwindspeed.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
