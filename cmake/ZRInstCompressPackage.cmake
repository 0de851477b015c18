# Installs the archive engine as a CMake package, so that an installer's own
# program can read (and write) archives with the component:
#   find_package(ZRInstCompress REQUIRED)
#   target_link_libraries(myinstaller PRIVATE ZRInstCompress::instcompress)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZR_PACKAGE_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zrinstcompress)
set(ZR_PACKAGE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZRInstCompress)

target_include_directories(rtl PUBLIC $<INSTALL_INTERFACE:${ZR_PACKAGE_INCLUDEDIR}>)
target_include_directories(instcompress PUBLIC $<INSTALL_INTERFACE:${ZR_PACKAGE_INCLUDEDIR}>)

install(TARGETS rtl instcompress EXPORT ZRInstCompressTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ZRInstCompress)
# The engine's public headers are exactly its include/ directory.
install(DIRECTORY instcompress/include/ DESTINATION ${ZR_PACKAGE_INCLUDEDIR} COMPONENT ZRInstCompress)
install(FILES
          rtl/component.h rtl/delegate.h rtl/exception.h rtl/raise.h rtl/rtl_string.h rtl/stream.h
          rtl/system.h
        DESTINATION ${ZR_PACKAGE_INCLUDEDIR}/rtl COMPONENT ZRInstCompress)
if(WIN32)  # UTF-8 and the wide API, for installers reading their switches
  install(FILES rtl/wide_text.h DESTINATION ${ZR_PACKAGE_INCLUDEDIR}/rtl COMPONENT ZRInstCompress)
endif()
install(EXPORT ZRInstCompressTargets NAMESPACE ZRInstCompress::
        DESTINATION ${ZR_PACKAGE_CMAKEDIR} COMPONENT ZRInstCompress)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZRInstCompressConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZRInstCompressConfig.cmake
                              INSTALL_DESTINATION ${ZR_PACKAGE_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZRInstCompressConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZRInstCompressConfig.cmake ${PROJECT_BINARY_DIR}/ZRInstCompressConfigVersion.cmake
        DESTINATION ${ZR_PACKAGE_CMAKEDIR} COMPONENT ZRInstCompress)
