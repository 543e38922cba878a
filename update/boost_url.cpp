// Boost.URL compiled into this library from its headers (libboost1.81-dev), the
// same way in the native and the mingw-w64 build; its shared library is Linux-only.
#include <boost/url/src.hpp>
