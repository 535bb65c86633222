vnsm_pkg(HTTPLIB cpp-httplib)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::HTTPLIB)
vnsm_pkg(ZLIB_PC zlib)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::ZLIB_PC)
# Screenshots of a test's X server.
vnsm_pkg(X11_PC x11)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::X11_PC)
