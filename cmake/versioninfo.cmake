# The program's version block and build constants, generated while building: the generator
# encodes the block, stamps the date and time, and writes a source that the core library
# compiles. It reruns whenever a source of the program changes, so the date is that of the
# build that last changed the program.
set(ZMTX_VERSION_DESCRIPTION "ZMTx Modbus data logger")
set(ZMTX_VERSION_COMPANY "Tarv")
set(ZMTX_VERSION_COPYRIGHT "(C) Tarv. All rights reserved.")

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ZMTX_COMPILER_NAME "GCC")
else()
  set(ZMTX_COMPILER_NAME "${CMAKE_CXX_COMPILER_ID}")
endif()
if(GTKMM_VERSION)
  set(ZMTX_TOOLKIT_TEXT "gtkmm ${GTKMM_VERSION}")
else()
  set(ZMTX_TOOLKIT_TEXT "gtkmm")
endif()

add_executable(zmtx_versioninfo_gen
  ${CMAKE_CURRENT_LIST_DIR}/versioninfo_gen.cpp
  ${CMAKE_SOURCE_DIR}/src/window/version_resource.cpp)
target_include_directories(zmtx_versioninfo_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(zmtx_versioninfo_gen PRIVATE ${ZMTX_WARNINGS})

set(ZMTX_VERSIONINFO_SOURCE ${CMAKE_BINARY_DIR}/generated/program_versioninfo.cpp)
add_custom_command(
  OUTPUT ${ZMTX_VERSIONINFO_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND zmtx_versioninfo_gen ${ZMTX_VERSIONINFO_SOURCE}
    "--file-version=${PROJECT_VERSION}"
    "--description=${ZMTX_VERSION_DESCRIPTION}"
    "--company=${ZMTX_VERSION_COMPANY}"
    "--copyright=${ZMTX_VERSION_COPYRIGHT}"
    "--product=zmtx-logger"
    "--toolkit=${ZMTX_TOOLKIT_TEXT}"
    "--compiler=${ZMTX_COMPILER_NAME} ${CMAKE_CXX_COMPILER_VERSION}"
    "--target=${CMAKE_SYSTEM_PROCESSOR} - ${CMAKE_SYSTEM_NAME}"
  DEPENDS zmtx_versioninfo_gen ${ZMTX_CORE_SOURCES} ${ZMTX_GUI_SOURCES}
  COMMENT "Generating the version block"
  VERBATIM)
target_sources(zmtx_core PRIVATE ${ZMTX_VERSIONINFO_SOURCE})
