# What an application finds in an installed prefix besides the library and
# its headers: lib/pkgconfig/vorn.pc (and vorn-objc.pc for the Objective-C
# faces) and the CMake package Vorn (lib/cmake/Vorn) with Vorn::vorn.
include(CMakePackageConfigHelpers)

# Whether a folder named by gnustep-config may be written into the
# installed package files: it exists and is not in the builder's home.
function(vorn_portable_dir dir out)
  set(keep OFF)
  if(IS_DIRECTORY "${dir}")
    set(keep ON)
    if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "/")
      string(FIND "${dir}/" "$ENV{HOME}/" at)
      if(at EQUAL 0)
        set(keep OFF)
      endif()
    endif()
  endif()
  set(${out} ${keep} PARENT_SCOPE)
endfunction()

set(VORN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vorn)
set(VORN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The .pc files find the prefix from their own place, so a prefix can move.
file(RELATIVE_PATH VORN_PC_TO_PREFIX /prefix/${VORN_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VORN_PC_TO_PREFIX "${VORN_PC_TO_PREFIX}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/vorn.pc.in ${PROJECT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${VORN_PC_DIR})

if(VORN_OBJC)
  # GNUstep's own flags, as the library was built with them; the dependency
  # and warning flags are the application's business. gnustep-config also
  # names the builder's own and the local header and library folders:
  # those that do not exist here, or lie in the builder's home, stay out,
  # so the files name no folder of the machine that built them.
  set(VORN_PC_OBJC_FLAGS "")
  set(VORN_CONFIG_OBJC_FLAGS "")
  set(VORN_CONFIG_OBJC_INCLUDES "")
  set(_next_is_dir OFF)
  foreach(f IN LISTS VORN_OBJC_FLAGS)
    if(_next_is_dir)
      vorn_portable_dir(${f} _keep)
      if(_keep)
        list(APPEND VORN_CONFIG_OBJC_INCLUDES ${f})
        list(APPEND VORN_PC_OBJC_FLAGS -isystem ${f})
      endif()
      set(_next_is_dir OFF)
    elseif(f STREQUAL "-isystem")
      set(_next_is_dir ON)
    else()
      list(APPEND VORN_CONFIG_OBJC_FLAGS ${f})
      list(APPEND VORN_PC_OBJC_FLAGS ${f})
    endif()
  endforeach()
  set(VORN_CONFIG_OBJC_LIBS "")
  foreach(f IN LISTS VORN_OBJC_LIBS)
    if(f MATCHES "^-L(.+)$")
      vorn_portable_dir(${CMAKE_MATCH_1} _keep)
      if(NOT _keep)
        continue()
      endif()
    endif()
    list(APPEND VORN_CONFIG_OBJC_LIBS ${f})
  endforeach()
  list(JOIN VORN_PC_OBJC_FLAGS " " VORN_PC_OBJC_FLAGS)
  list(JOIN VORN_CONFIG_OBJC_LIBS " " VORN_PC_OBJC_LIBS)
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
# into <build>/docs/html, installed as share/doc/vorn/html. Every public
# member is documented, so doxygen has nothing to warn about. With
# VORN_DOCS (on where doxygen is found, off in sanitizer and fuzz trees)
# the reference is part of every build, rebuilt when a header changes.
find_program(DOXYGEN_EXECUTABLE doxygen)
if(DOXYGEN_EXECUTABLE AND NOT VORN_SANITIZE AND NOT VORN_TSAN AND NOT VORN_FUZZ)
  set(_vorn_docs_default ON)
else()
  set(_vorn_docs_default OFF)
endif()
option(VORN_DOCS "Build the HTML reference of the public headers with every build" ${_vorn_docs_default})
if(DOXYGEN_EXECUTABLE)
  get_property(_vorn_headers GLOBAL PROPERTY VORN_PUBLIC_HEADERS)
  set(_vorn_doc_in ${PROJECT_BINARY_DIR}/docs/include)
  set(_vorn_doc_stamp ${PROJECT_BINARY_DIR}/docs/html.stamp)
  add_custom_command(OUTPUT ${_vorn_doc_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_vorn_doc_in} ${PROJECT_BINARY_DIR}/docs/html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_vorn_doc_in}
    COMMAND ${CMAKE_COMMAND} -E copy ${_vorn_headers} ${_vorn_doc_in}
    COMMAND ${CMAKE_COMMAND} -E env VORN_DOC_INPUT=${_vorn_doc_in} VORN_DOC_OUTPUT=${PROJECT_BINARY_DIR}/docs
            VORN_VERSION=${PROJECT_VERSION} ${DOXYGEN_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/Doxyfile
    COMMAND ${CMAKE_COMMAND} -E touch ${_vorn_doc_stamp}
    DEPENDS ${_vorn_headers} ${PROJECT_SOURCE_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Reference of the public headers in docs/html"
    VERBATIM)
  if(VORN_DOCS)
    add_custom_target(docs ALL DEPENDS ${_vorn_doc_stamp})
  else()
    add_custom_target(docs DEPENDS ${_vorn_doc_stamp})
  endif()
  # Installed when it was built (always, with VORN_DOCS).
  install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html OPTIONAL)
endif()
