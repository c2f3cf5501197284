// Asio's TLS parts, compiled once (separate compilation) beside their only user, which links
// OpenSSL.
#include <boost/asio/ssl/impl/src.hpp>
