# The QR encoder, whichever way it is described: Debian ships a pkg-config file, vcpkg's port only a
# CMake package. Both put qrcodegen.hpp on the include path. QRCODEGEN_TARGET names the target.
# The cross-build has neither and builds it from its sources (cmake/third_party.cmake).
find_package(unofficial-nayuki-qr-code-generator CONFIG QUIET)
if(CMAKE_CROSSCOMPILING AND WIN32)
  quorbit_add_qrcodegen()
  set(QRCODEGEN_TARGET quorbit::qrcodegen)
elseif(TARGET unofficial::nayuki-qr-code-generator::nayuki-qr-code-generator)
  set(QRCODEGEN_TARGET unofficial::nayuki-qr-code-generator::nayuki-qr-code-generator)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
  set(QRCODEGEN_TARGET PkgConfig::QRCODEGEN)
endif()
