vnsm_pkg(HTTPLIB cpp-httplib)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::HTTPLIB)
vnsm_pkg(ZLIB_PC zlib)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::ZLIB_PC)
# Screenshots of a test's X server.
vnsm_pkg(X11_PC x11)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::X11_PC)
# Every program with the test support takes its own process group, which ends with it
# (TestProcessGroup): the anchor pulls that source out of the archive.
target_link_options(${VNSM_TARGET} INTERFACE "LINKER:--undefined=vnsm_test_process_group_anchor")
