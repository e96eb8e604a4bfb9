# Installation and the Debian package. `cmake --build build --target package` writes
# build/oakharbor_<version>_<arch>.deb: the program, the command line, the companion agent, the
# desktop entry (which also takes velmora:// links), the icons, the AppStream metainfo and the
# Debian documents.
include(GNUInstallDirs)

set(OAKHARBOR_RELEASE_DATE "2026-12-15" CACHE STRING "Release date of this version (YYYY-MM-DD)")
set(OAKHARBOR_PACKAGE_MAINTAINER "The Oakharbor developers <packages@oakharbor.app>"
    CACHE STRING "Maintainer named in the package")

set(_linux ${CMAKE_CURRENT_LIST_DIR}/linux)
set(_generated ${CMAKE_BINARY_DIR}/packaging)
set(_app_id app.oakharbor.Oakharbor)

execute_process(COMMAND date -R -u -d "${OAKHARBOR_RELEASE_DATE}"
    OUTPUT_VARIABLE OAKHARBOR_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${_linux}/${_app_id}.metainfo.xml.in ${_generated}/${_app_id}.metainfo.xml @ONLY)
configure_file(${_linux}/changelog.in ${_generated}/changelog @ONLY)
configure_file(${_linux}/oakharbor.1 ${_generated}/oakharbor.1 COPYONLY)
configure_file(${_linux}/oakharbor-cli.1 ${_generated}/oakharbor-cli.1 COPYONLY)
configure_file(${_linux}/oakharbor-agent.1 ${_generated}/oakharbor-agent.1 COPYONLY)
# Debian wants these compressed as hard as gzip can, without a time stamp.
foreach(_document changelog oakharbor.1 oakharbor-cli.1 oakharbor-agent.1)
    execute_process(COMMAND gzip -9nkf ${_generated}/${_document} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The companion agent comes along: it belongs on the server, and `oakharbor --demo` runs it here.
install(TARGETS oakharbor oakharbor-cli oakharbor-agent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_linux}/${_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_generated}/${_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${_linux}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${_generated}/oakharbor.1.gz ${_generated}/oakharbor-cli.1.gz ${_generated}/oakharbor-agent.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_linux}/copyright ${_generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/oakharbor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oakharbor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Oakharbor developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion of a self-hosted home server")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OAKHARBOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${OAKHARBOR_UPDATE_HOST}/")
# The summary above is the first line of the description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Oakharbor shows a Homepage dashboard and every service linked from it in
tabs of a real web engine, keeps their logins in an encrypted vault, chooses
between local and remote addresses by probing, edits the dashboard through
its companion agent and moves the vault to another device over the local
network. It checks for new releases but never installs anything by itself.")
# The libraries the programs link come from dpkg-shlibdeps. The web engine's helper process is
# named too: the linker keeps only the libraries whose symbols the program uses, and the web
# engine core (which brings the helper) may not be one of them. What Qt loads at run time cannot be seen there: the QML modules the views import,
# the file dialog's folder model (imported inside the dialog's own files), the SVG image plugin
# of the icons and libsecret, which the keychain library opens itself. The packaging test
# checks this list against the views' imports.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The demo adds qBittorrent's web interface to its tour when the program is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qbittorrent-nox")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, \
qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-window, qml6-module-qtwebchannel, qml6-module-qtwebengine, \
qml6-module-qtcore, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, libqt6svg6, libsecret-1-0, libqt6webenginecore6-bin")
# Qt 6.5 moved the QtQml module itself into a package of its own.
if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qml6-module-qml")
endif()
# The SVG image plugin of the icons is in libqt6svg6 on Debian 12 and in a package of its own on
# Debian 13: the package that holds it here.
set(_svg_plugin "")
set(_svg_plugin_owner "")
if(TARGET Qt6::QSvgPlugin)
    get_target_property(_svg_plugin Qt6::QSvgPlugin LOCATION)
elseif(DEFINED QT6_INSTALL_PLUGINS)
    # Qt 6.8 defines no targets for its plugins by default, but says where they are.
    set(_svg_plugin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/imageformats/libqsvg.so")
endif()
if(_svg_plugin)
    execute_process(COMMAND dpkg -S "${_svg_plugin}"
        OUTPUT_VARIABLE _svg_plugin_owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE ":.*" "" _svg_plugin_owner "${_svg_plugin_owner}")
endif()
if(_svg_plugin_owner AND NOT _svg_plugin_owner STREQUAL "libqt6svg6")
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${_svg_plugin_owner}")
endif()
# Opening download pages in the browser; automatic unlock keeps its key in the desktop's keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
