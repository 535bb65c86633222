# The build step that turns the resource list and the layouts into the resource-name index and
# the control-name table (generated/ui/ResIndex.h, generated/ui/CtrlNames.h). It fails the build
# on a duplicate resource, a control name of 52 or more characters, or a Chinese text shown
# without English.
vnsm_pkg(PUGIXML pugixml)
add_executable(UiResGen ${CMAKE_CURRENT_LIST_DIR}/gen/UiResGen.cpp)
target_link_libraries(UiResGen PRIVATE PkgConfig::PUGIXML)
file(GLOB_RECURSE uires_xml CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.xml)
# Every Chinese literal of the program's code can reach the screen (a window translates its text
# when it draws it) and must find English too, unless its line says it is never shown.
set(uires_code_dirs ${CMAKE_SOURCE_DIR}/platform ${CMAKE_SOURCE_DIR}/utility ${CMAKE_SOURCE_DIR}/mirror
    ${CMAKE_SOURCE_DIR}/ui ${CMAKE_SOURCE_DIR}/windows)
if(EXISTS ${CMAKE_SOURCE_DIR}/services)
  list(APPEND uires_code_dirs ${CMAKE_SOURCE_DIR}/services)
endif()
set(uires_code)
foreach(dir ${uires_code_dirs})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  list(APPEND uires_code ${found})
endforeach()
set(VNSM_UIRES_GEN_DIR ${CMAKE_BINARY_DIR}/generated/ui)
add_custom_command(
  OUTPUT ${VNSM_UIRES_GEN_DIR}/ResIndex.h ${VNSM_UIRES_GEN_DIR}/CtrlNames.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VNSM_UIRES_GEN_DIR}
  COMMAND UiResGen ${CMAKE_CURRENT_LIST_DIR}/uires.idx ${CMAKE_CURRENT_LIST_DIR} ${VNSM_UIRES_GEN_DIR} ${uires_code_dirs}
  DEPENDS UiResGen ${CMAKE_CURRENT_LIST_DIR}/uires.idx ${uires_xml} ${uires_code}
  VERBATIM)
add_custom_target(vnsm_uires_names DEPENDS ${VNSM_UIRES_GEN_DIR}/ResIndex.h ${VNSM_UIRES_GEN_DIR}/CtrlNames.h)
