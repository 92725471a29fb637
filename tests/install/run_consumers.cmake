# Installs the built project into a fresh prefix, then builds and runs three consumers:
# C++ through find_package, plain C99 through pkg-config, and C++ with the project as a
# subproject (add_subdirectory).
#   -DBUILD_DIR -DSOURCE_DIR -DWORK -DCC -DCONSUMER (cpp, c or subproject)
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

if(CONSUMER STREQUAL "subproject")
  # The parent sets no build type: the project must not set one for it, nor add install
  # rules it was not asked for.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subproject_consumer -B ${WORK}/build
      -DQWS_SOURCE_DIR=${SOURCE_DIR})
  file(STRINGS ${WORK}/build/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
  if(NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]+=$")
    message(FATAL_ERROR "the subproject set the parent's build type: ${build_type}")
  endif()
  run(${CMAKE_COMMAND} --build ${WORK}/build --target consumer)
  run(${WORK}/build/consumer)
  message(STATUS "${last_output}")
  run(${CMAKE_COMMAND} --install ${WORK}/build --prefix ${prefix})
  file(GLOB_RECURSE installed ${prefix}/*)
  if(installed)
    message(FATAL_ERROR "the subproject installed files unasked: ${installed}")
  endif()
  return()
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(CONSUMER STREQUAL "cpp")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/cpp_consumer -B ${WORK}/build
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${WORK}/build)
  run(${WORK}/build/consumer)
elseif(CONSUMER STREQUAL "c")
  # Each library with its own pkg-config name and program.
  foreach(package_and_program quelvarwindspeed:main quelvarwind:numeric)
    string(REPLACE ":" ";" package_and_program "${package_and_program}")
    list(GET package_and_program 0 package)
    list(GET package_and_program 1 program)
    file(GLOB_RECURSE pc_files ${prefix}/*/${package}.pc)
    list(GET pc_files 0 pc_file)
    get_filename_component(pc_dir ${pc_file} DIRECTORY)
    set(ENV{PKG_CONFIG_PATH} ${pc_dir})
    run(pkg-config --cflags ${package})
    string(STRIP "${last_output}" cflags)
    run(pkg-config --libs ${package})
    string(STRIP "${last_output}" libs)
    separate_arguments(cflags UNIX_COMMAND "${cflags}")
    separate_arguments(libs UNIX_COMMAND "${libs}")
    string(REPLACE "-L" "" libdir "${libs}")
    list(GET libdir 0 libdir)
    run(${CC} -std=c99 -pedantic -Wall -Wextra -Werror ${cflags}
        ${SOURCE_DIR}/tests/install/c_consumer/${program}.c ${libs} -Wl,-rpath,${libdir}
        -o ${WORK}/${program})
    run(${WORK}/${program})
    message(STATUS "${last_output}")
  endforeach()
  return()
endif()
message(STATUS "${last_output}")
