# FFmpeg decodes and converts the phones' media; SDL2 plays the sound.
vnsm_pkg(FFMPEG libavcodec libavformat libavutil libswresample libswscale)
vnsm_pkg(SDL2 sdl2)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::FFMPEG PkgConfig::SDL2)
# libimobiledevice names the iPhones on USB (through usbmuxd).
vnsm_pkg(IMOBILEDEVICE libimobiledevice-1.0)
target_link_libraries(${VNSM_TARGET} PUBLIC PkgConfig::IMOBILEDEVICE)

# The recorder's filter graphs (overlay, turn and scale of the picture; volume of the sound).
# Only its headers: the library is opened when a recording first needs it (AvFilterLibrary).
vnsm_pkg(AVFILTER libavfilter)
target_include_directories(${VNSM_TARGET} PUBLIC ${AVFILTER_INCLUDE_DIRS})
# SHA-256 of the downloaded phone-side server.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(${VNSM_TARGET} PUBLIC OpenSSL::Crypto)
