# JSON values and writers, and Boost.Regex (a compiled library in Boost 1.74).
vnsm_pkg(JSONCPP jsoncpp)
find_package(Boost REQUIRED COMPONENTS regex)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::JSONCPP Boost::regex)

# Codec ids come from FFmpeg's own headers.
vnsm_pkg(AVCODEC libavcodec)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::AVCODEC)

# HTTP(S) requests.
vnsm_pkg(CURL libcurl)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::CURL)

# The picture helpers move pictures between GDI+ bitmaps and the UI kit's bitmaps.
target_link_libraries(${VNSM_TARGET} PUBLIC vnsm_soui)
