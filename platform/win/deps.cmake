vnsm_pkg(JSONCPP jsoncpp)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::JSONCPP)
# The GDI+ bitmap decodes and saves pictures through SDL2_image.
vnsm_pkg(SDL2_IMAGE SDL2_image)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::SDL2_IMAGE)
