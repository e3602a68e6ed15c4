# The Debian package, built by CPack from the install rules: scripts/package.sh.
# Its dependencies are what the binary links (dpkg-shlibdeps) plus the data packages
# the program looks for by name at run time.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvitan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvitan developers")
set(CPACK_PACKAGE_CONTACT "${KELVITAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard organ for practising melodies")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kelvitan)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The same modes whatever the umask of the machine that builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kelvitan_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# FluidSynth, the SoundFont, the gothic font, Qt's Japanese texts and the SVG plugins (the
# icon) are loaded by name, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libfluidsynth3 (>= 2.2), fluid-soundfont-gm, fonts-ipafont-gothic, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kelvitan turns the computer keyboard into a small organ and uses it to
practise melodies. Thirty-seven keys play three chromatic octaves and a
top C through the built-in General MIDI synthesizer (FluidSynth) or any
MIDI port.

A score of up to 1000 notes is shown 48 at a time; the program follows the
player note by note and grades the practice, plays the score by itself as
a model, and edits scores note by note. Its user interface is Japanese.")

include(CPack)
