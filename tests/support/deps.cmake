vnsm_pkg(HTTPLIB cpp-httplib)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::HTTPLIB)
vnsm_pkg(ZLIB_PC zlib)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::ZLIB_PC)
