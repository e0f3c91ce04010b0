# What `cmake --install` puts under the prefix (GNU directories; see README, "Installing"):
#   lib/                 libZentaro.so.<v>, libKestrumDll.so.<v> with their SONAME and development links
#   include/zentaro/     engine_api/... (the engine's programming interface) and kestrum_dll.h (the decoder's)
#   lib/cmake/Zentaro/   the CMake package: imported targets Zentaro::Zentaro and Zentaro::KestrumDll
#   lib/pkgconfig/       zentaro.pc and kestrumdll.pc
#   bin/                 appKestrumAPP
#   share/zentaro/decode_tool/   the decode tool's pictures
# Components: Runtime (libraries, program, pictures) and Development (headers, links, package files).
include(CMakePackageConfigHelpers)

set(ZENTARO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zentaro)
set(ZENTARO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(_zentaro_exported)
foreach(_target Zentaro KestrumDll)
  if(TARGET ${_target})
    list(APPEND _zentaro_exported ${_target})
  endif()
endforeach()

if(_zentaro_exported)
  install(TARGETS ${_zentaro_exported} EXPORT ZentaroTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zentaro COMPONENT Development)
  install(EXPORT ZentaroTargets NAMESPACE Zentaro:: DESTINATION ${ZENTARO_CMAKE_PACKAGE_DIR}
    COMPONENT Development)

  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZentaroConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ZentaroConfig.cmake INSTALL_DESTINATION ${ZENTARO_CMAKE_PACKAGE_DIR})
  # Hosts built against 0.1 need 0.1: while the major version is 0 a minor release may change the interface.
  if(PROJECT_VERSION_MAJOR EQUAL 0)
    set(_compatibility SameMinorVersion)
  else()
    set(_compatibility SameMajorVersion)
  endif()
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZentaroConfigVersion.cmake
    COMPATIBILITY ${_compatibility})
  install(FILES ${PROJECT_BINARY_DIR}/ZentaroConfig.cmake ${PROJECT_BINARY_DIR}/ZentaroConfigVersion.cmake
    DESTINATION ${ZENTARO_CMAKE_PACKAGE_DIR} COMPONENT Development)

  # pkg-config files find the prefix from their own location, so an installed tree can be moved or installed with
  # `cmake --install --prefix`.
  if(IS_ABSOLUTE "${ZENTARO_PKGCONFIG_DIR}")
    set(_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH _pc_up /root/${ZENTARO_PKGCONFIG_DIR} /root)
    string(REGEX REPLACE "/$" "" _pc_up "${_pc_up}")
    set(_pc_prefix "\${pcfiledir}/${_pc_up}")
  endif()
  foreach(_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
      set(_pc_${_dir} "${CMAKE_INSTALL_${_dir}}")
    else()
      set(_pc_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
    endif()
  endforeach()
  foreach(_pc zentaro kestrumdll)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${ZENTARO_PKGCONFIG_DIR} COMPONENT Development)
  endforeach()
endif()

if(TARGET appKestrumAPP)
  install(TARGETS appKestrumAPP RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(FILES ${PROJECT_BINARY_DIR}/decode_tool/decodeToolLabel.png
    DESTINATION ${ZENTARO_DECODE_TOOL_DATADIR} COMPONENT Runtime)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/decode_tool/wmDbWithErr
    DESTINATION ${ZENTARO_DECODE_TOOL_DATADIR} COMPONENT Runtime FILES_MATCHING PATTERN "*.png")
endif()
