# The build step that turns the resource list and the layouts into the resource-name index and
# the control-name table (generated/ui/ResIndex.h, generated/ui/CtrlNames.h). It fails the build
# on a duplicate resource, a control name of 52 or more characters, or a Chinese text shown
# without English.
vnsm_pkg(PUGIXML pugixml)
add_executable(UiResGen ${CMAKE_CURRENT_LIST_DIR}/gen/UiResGen.cpp)
target_link_libraries(UiResGen PRIVATE PkgConfig::PUGIXML)
file(GLOB_RECURSE uires_xml CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.xml)
set(VNSM_UIRES_GEN_DIR ${CMAKE_BINARY_DIR}/generated/ui)
add_custom_command(
  OUTPUT ${VNSM_UIRES_GEN_DIR}/ResIndex.h ${VNSM_UIRES_GEN_DIR}/CtrlNames.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VNSM_UIRES_GEN_DIR}
  COMMAND UiResGen ${CMAKE_CURRENT_LIST_DIR}/uires.idx ${CMAKE_CURRENT_LIST_DIR} ${VNSM_UIRES_GEN_DIR}
  DEPENDS UiResGen ${CMAKE_CURRENT_LIST_DIR}/uires.idx ${uires_xml}
  VERBATIM)
add_custom_target(vnsm_uires_names DEPENDS ${VNSM_UIRES_GEN_DIR}/ResIndex.h ${VNSM_UIRES_GEN_DIR}/CtrlNames.h)
