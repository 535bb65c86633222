# The generated resource-name index and control-name table (resources/UiResNames.cmake).
include(${CMAKE_SOURCE_DIR}/resources/UiResNames.cmake)
add_dependencies(${VNSM_TARGET} vnsm_uires_names)
target_include_directories(${VNSM_TARGET} PUBLIC ${CMAKE_BINARY_DIR}/generated)

# Code pictures are made with zint (no pkg-config file in Debian's package).
find_path(ZINT_INCLUDE_DIR zint.h REQUIRED)
find_library(ZINT_LIBRARY zint REQUIRED)
target_include_directories(${VNSM_TARGET} PUBLIC ${ZINT_INCLUDE_DIR})
target_link_libraries(${VNSM_TARGET} PUBLIC ${ZINT_LIBRARY})
