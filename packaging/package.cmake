# The Debian package "orvane-serveur": the server binary, its systemd unit and
# the installation guide, made by CPack from this build (scripts/package.sh).
# The data folder is not part of the package: postinst creates it, so that an
# update never resets its owner or its mode and a removal keeps it.

set(OV_PACKAGE_VERSION "1.0.0" CACHE STRING "Version of the Debian package")

install(TARGETS orvane-server RUNTIME DESTINATION sbin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/orvane-serveur.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/docs/installation.md ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION share/doc/orvane-serveur)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane-serveur)
set(CPACK_PACKAGE_VERSION ${OV_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Orvane <orvane@ecole.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane, serveur réseau de l'école")
set(CPACK_PACKAGE_DESCRIPTION
    "Sert en HTTPS l'application de gestion scolaire Orvane à tous les postes du réseau de l'école, garde les documents partagés, les sauvegardes chiffrées et leur envoi vers le cloud. Le service orvane-serveur tourne sous son propre compte système ; ses données sont dans /var/lib/orvane-serveur.")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; the maintainer scripts need useradd
# (passwd) and deb-systemd-helper (init-system-helpers).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
