// Asio's and Beast's compiled parts, built once here instead of again in every file that includes
// them (the library's BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
