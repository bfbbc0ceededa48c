# Installation: the two libraries, the headers, the command, the man page,
# pkg-config files and a CMake package, so that a host builds against an
# installed TARVO with find_package(tarvo) (target tarvo::tarvo) or with
# pkg-config (tarvo.pc; quernex.pc for a host that registers tools).
# tarvo_core is linked whole into libtarvo.so and is not part of the package.
include(CMakePackageConfigHelpers)

set(TARVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvo)

# Installed programs find the installed libraries wherever the prefix is.
# Each binary is linked with the one path it needs and installed as it is:
# CMake's own build RPATH ends in an empty element (room to rewrite it at
# install), and an empty element is the current directory, so every start
# would look for libc and the rest in the makefile's directory first. And
# each directory in the path that lacks a library costs the loader a dozen
# failed lookups at every start, so the command in the build tree looks only
# beside itself and the installed one only in ../lib. With patchelf at hand
# the command names each library by that place instead and has no RUNPATH
# at all (tarvo_command in CMakeLists.txt).
set_target_properties(tarvo PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(tarvo_cli PROPERTIES INSTALL_RPATH "$ORIGIN")
tarvo_command(tarvo_cli_installed "\$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set_target_properties(tarvo_cli_installed PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/for-install
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set_target_properties(tarvo tarvo_cli tarvo_cli_installed PROPERTIES BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS tarvo quernex EXPORT tarvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tarvo_cli_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/tarvo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES docs/tarvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES cli/tarvo-completion.bash RENAME tarvo
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(EXPORT tarvoTargets NAMESPACE tarvo:: DESTINATION ${TARVO_CMAKE_DIR})
configure_package_config_file(cmake/tarvoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarvoConfig.cmake INSTALL_DESTINATION ${TARVO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarvoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarvoConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tarvoConfigVersion.cmake DESTINATION ${TARVO_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so an installed
# tree may be moved (and --prefix given at install time is honoured).
set(TARVO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${TARVO_PC_DIR}")
  set(TARVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TARVO_PC_UP "/prefix/${TARVO_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" TARVO_PC_UP "${TARVO_PC_UP}")
  set(TARVO_PC_PREFIX "\${pcfiledir}/${TARVO_PC_UP}")
endif()
foreach(pc tarvo quernex)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${TARVO_PC_DIR})
endforeach()
