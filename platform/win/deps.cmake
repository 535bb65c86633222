vnsm_pkg(JSONCPP jsoncpp)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::JSONCPP)
