# The splash draws with the kit's renderer into an SDL window of its own.
target_link_libraries(${VNSM_TARGET} PRIVATE vnsm_soui)
# The logo as the window's picture, as the program's own windows show it.
vnsm_embed_resource(${VNSM_TARGET} TYPE "ICON" NAME "LOGO_64" FILE ${VNSM_UIRES_DIR}/image/icon/ICON_LOGO_64.png)
add_dependencies(${VNSM_TARGET} vnsm_uires)
