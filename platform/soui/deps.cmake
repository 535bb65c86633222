vnsm_pkg(CAIRO cairo)
vnsm_pkg(PANGOCAIRO pangocairo)
vnsm_pkg(FONTCONFIG fontconfig)
vnsm_pkg(SDL2_IMAGE SDL2_image)
vnsm_pkg(PUGIXML pugixml)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::CAIRO PkgConfig::PANGOCAIRO PkgConfig::FONTCONFIG
                      PkgConfig::SDL2_IMAGE PkgConfig::PUGIXML)
# The window manager is asked for on the X display behind SDL.
vnsm_pkg(X11_SOUI x11)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::X11_SOUI)
# X11's macros (None, Bool, Status) must not reach the sources compiled beside this one.
set_source_files_properties(${CMAKE_SOURCE_DIR}/platform/soui/sdl/SdlWindowSystem.cpp
                            ${CMAKE_SOURCE_DIR}/platform/soui/sdl/XErrorFilter.cpp PROPERTIES
                            SKIP_UNITY_BUILD_INCLUSION ON)
