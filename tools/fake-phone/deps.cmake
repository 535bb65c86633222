# The phone encodes its picture and sound live with the same generators and speaks the same
# framing as the tests; those units need FFmpeg only, so they are built into the tool directly.
target_sources(${VNSM_TARGET} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/MediaPacket.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/FrameNumberPicture.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/VideoGenerator.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/ReplayClip.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/ToneGenerator.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/AndroidDeviceFraming.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/AirPlaySender.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/AirPlayAudioFrames.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/StillPicture.cpp)
