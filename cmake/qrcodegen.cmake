# The QR encoder, whichever way it is described: Debian ships a pkg-config file, vcpkg's port only a
# CMake package. Both put qrcodegen.hpp on the include path. QRCODEGEN_TARGET names the target.
find_package(unofficial-nayuki-qr-code-generator CONFIG QUIET)
if(TARGET unofficial::nayuki-qr-code-generator::nayuki-qr-code-generator)
  set(QRCODEGEN_TARGET unofficial::nayuki-qr-code-generator::nayuki-qr-code-generator)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
  set(QRCODEGEN_TARGET PkgConfig::QRCODEGEN)
endif()
