# Third-party libraries, all from Debian packages (see the README's dependency table).
#
# The cross build must never see /usr/include (it holds glibc headers), so
# header-only libraries are exposed through their own directories only: utfcpp
# ships one, and nlohmann-json gets a private folder in the build tree that
# links to its directory.

add_library(zemvo_utfcpp INTERFACE)
target_include_directories(zemvo_utfcpp SYSTEM INTERFACE /usr/include/utf8cpp)

set(ZEMVO_SYSHEADERS ${CMAKE_BINARY_DIR}/sysheaders)
file(MAKE_DIRECTORY ${ZEMVO_SYSHEADERS})
file(CREATE_LINK /usr/include/nlohmann ${ZEMVO_SYSHEADERS}/nlohmann SYMBOLIC)
add_library(zemvo_json INTERFACE)
target_include_directories(zemvo_json SYSTEM INTERFACE ${ZEMVO_SYSHEADERS})
