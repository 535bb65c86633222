# Install rules (`cmake --install <build> --prefix /usr`): one tree, <prefix>/lib/vnscreenmirroring,
# with the program and everything it finds beside its own file (its libraries, the kit's
# components, the helper programs it starts and the setup agent), a launcher on PATH, and the
# desktop's files: the entry, the icons, the AppStream metainfo and the agent's polkit actions.
# scripts/package.sh makes the Debian package from it.
set(VNSM_PACKAGE vnscreenmirroring)
set(VNSM_APP_ID com.example.vnscreenmirroring)
# Debian keeps a program's private files in /usr/lib/<package> (not the multiarch folder).
set(VNSM_INSTALL_DIR lib/${VNSM_PACKAGE})
set(VNSM_PACKAGING_SRC ${CMAKE_SOURCE_DIR}/packaging)

# The program links the AirPlay library and finds it beside itself once installed. The others
# link none of ours and take no search path (the agent, as root, loads only the system's).
set_target_properties(VNScreenMirroring PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS VNScreenMirroring GlProbe HwEncProbe QvSetupLoading QvUp PrepAgent vnsm_qvairplay crashtrap promo render-skia imgdecoder-gdip
                translator node
        RUNTIME DESTINATION ${VNSM_INSTALL_DIR} LIBRARY DESTINATION ${VNSM_INSTALL_DIR})

# The launcher: a link, so the program still sees its own file in its folder.
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(REMOVE \"\${bin}/${VNSM_PACKAGE}\")
  file(CREATE_LINK ../${VNSM_INSTALL_DIR}/VNScreenMirroring \"\${bin}/${VNSM_PACKAGE}\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/${VNSM_PACKAGE}\")")

install(FILES ${VNSM_PACKAGING_SRC}/${VNSM_APP_ID}.desktop DESTINATION share/applications)
# The AppStream release is the project's version, dated by the commit it is built from (as the
# package's changelog), or by the install without a checkout (SOURCE_DATE_EPOCH when set).
install(CODE "
  set(VNSM_VERSION ${PROJECT_VERSION})
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs
                  OUTPUT_VARIABLE VNSM_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT VNSM_RELEASE_DATE MATCHES \"^[0-9]+-[0-9]+-[0-9]+\$\")
    string(TIMESTAMP VNSM_RELEASE_DATE %Y-%m-%d UTC)
  endif()
  configure_file(${VNSM_PACKAGING_SRC}/${VNSM_APP_ID}.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/packaging/${VNSM_APP_ID}.metainfo.xml @ONLY)
  file(INSTALL ${CMAKE_BINARY_DIR}/packaging/${VNSM_APP_ID}.metainfo.xml
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/metainfo\")")
install(FILES ${VNSM_PACKAGING_SRC}/${VNSM_PACKAGE}.1 DESTINATION share/man/man1)
# The icons are the program's own logo pictures, as the resource build renders them.
foreach(px 16 24 32 48 64 256)
  install(FILES ${VNSM_UIRES_DIR}/image/icon/ICON_LOGO_${px}.png
          DESTINATION share/icons/hicolor/${px}x${px}/apps RENAME ${VNSM_APP_ID}.png)
endforeach()
install(FILES ${VNSM_UIRES_SRC}/image/icon/ICON_LOGO_256.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${VNSM_APP_ID}.svg)
# pkexec finds the agent's actions by its installed path, known only once the prefix is.
install(CODE "
  set(VNSM_AGENT \"\${CMAKE_INSTALL_PREFIX}/${VNSM_INSTALL_DIR}/PrepAgent\")
  configure_file(${VNSM_PACKAGING_SRC}/${VNSM_APP_ID}.policy.in
                 ${CMAKE_BINARY_DIR}/packaging/${VNSM_APP_ID}.policy @ONLY)
  file(INSTALL ${CMAKE_BINARY_DIR}/packaging/${VNSM_APP_ID}.policy
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/polkit-1/actions\")")
