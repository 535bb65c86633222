vnsm_pkg(CAIRO cairo)
vnsm_pkg(PANGOCAIRO pangocairo)
vnsm_pkg(FONTCONFIG fontconfig)
vnsm_pkg(SDL2_IMAGE SDL2_image)
vnsm_pkg(PUGIXML pugixml)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::CAIRO PkgConfig::PANGOCAIRO PkgConfig::FONTCONFIG
                      PkgConfig::SDL2_IMAGE PkgConfig::PUGIXML)
