# The generated resource-name index and control-name table (resources/UiResNames.cmake).
include(${CMAKE_SOURCE_DIR}/resources/UiResNames.cmake)
add_dependencies(${VNSM_TARGET} vnsm_uires_names)
target_include_directories(${VNSM_TARGET} PUBLIC ${CMAKE_BINARY_DIR}/generated)
