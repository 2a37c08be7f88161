# What an application finds in an installed prefix besides the library and
# its headers: lib/pkgconfig/vorn.pc (and vorn-objc.pc for the Objective-C
# faces) and the CMake package Vorn (lib/cmake/Vorn) with Vorn::vorn.
include(CMakePackageConfigHelpers)

set(VORN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)
set(VORN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The .pc files find the prefix from their own place, so a prefix can move.
file(RELATIVE_PATH VORN_PC_TO_PREFIX /prefix/${VORN_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VORN_PC_TO_PREFIX "${VORN_PC_TO_PREFIX}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/vorn.pc.in ${PROJECT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${VORN_PC_DIR})

if(VORN_OBJC)
  # GNUstep's own flags, as the library was built with them; the dependency
  # and warning flags are the application's business.
  list(JOIN VORN_OBJC_FLAGS " " VORN_PC_OBJC_FLAGS)
  list(JOIN VORN_OBJC_LIBS " " VORN_PC_OBJC_LIBS)
  # Include directories travel as such: CMake folds repeated -isystem flags.
  set(VORN_CONFIG_OBJC_FLAGS "")
  set(VORN_CONFIG_OBJC_INCLUDES "")
  set(_next_is_dir OFF)
  foreach(f IN LISTS VORN_OBJC_FLAGS)
    if(_next_is_dir)
      # gnustep-config also names the user and local header folders,
      # which need not exist.
      if(IS_DIRECTORY ${f})
        list(APPEND VORN_CONFIG_OBJC_INCLUDES ${f})
      endif()
      set(_next_is_dir OFF)
    elseif(f STREQUAL "-isystem")
      set(_next_is_dir ON)
    else()
      list(APPEND VORN_CONFIG_OBJC_FLAGS ${f})
    endif()
  endforeach()
  set(VORN_CONFIG_OBJC_LIBS "${VORN_OBJC_LIBS}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vorn-objc.pc.in ${PROJECT_BINARY_DIR}/vorn-objc.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/vorn-objc.pc DESTINATION ${VORN_PC_DIR})
endif()

install(EXPORT VornTargets NAMESPACE Vorn:: DESTINATION ${VORN_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VornConfig.cmake INSTALL_DESTINATION ${VORN_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornConfig.cmake ${PROJECT_BINARY_DIR}/VornConfigVersion.cmake
  DESTINATION ${VORN_CMAKE_DIR})

# docs: the reference of the public headers, by doxygen (docs/Doxyfile),
# into <build>/docs/html. Every public member is documented, so doxygen
# has nothing to warn about.
find_program(DOXYGEN_EXECUTABLE doxygen)
if(DOXYGEN_EXECUTABLE)
  get_property(_vorn_headers GLOBAL PROPERTY VORN_PUBLIC_HEADERS)
  set(_vorn_doc_in ${PROJECT_BINARY_DIR}/docs/include)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_vorn_doc_in}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vorn_doc_in}
    COMMAND ${CMAKE_COMMAND} -E copy ${_vorn_headers} ${_vorn_doc_in}
    COMMAND ${CMAKE_COMMAND} -E env VORN_DOC_INPUT=${_vorn_doc_in} VORN_DOC_OUTPUT=${PROJECT_BINARY_DIR}/docs
            VORN_VERSION=${PROJECT_VERSION} ${DOXYGEN_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Reference of the public headers in docs/html"
    VERBATIM)
endif()
