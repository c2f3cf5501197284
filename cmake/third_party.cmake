# Libraries Debian does not package for us (libdatachannel; Mbed TLS and the QR encoder for the
# Windows cross-build). Each is declared by its upstream repository and tag; when the folder of
# source archives exists (QUORBIT_THIRD_PARTY_DIR) its archive is used instead, so a machine
# without internet builds the same tree. The few source edits a library needs (EDITS) apply
# either way.
#
# A library is configured, built and installed once per version, toolchain and options into
# QUORBIT_THIRD_PARTY_CACHE (outside the checkout), and reused from there by every later
# configure: a fresh clone costs a few minutes once per machine, then nothing.
include_guard(GLOBAL)
include(FetchContent)

set(_default_archives $ENV{QUORBIT_THIRD_PARTY_DIR})
if(NOT _default_archives AND EXISTS ${CMAKE_SOURCE_DIR}/../shared/third_party)
  cmake_path(SET _default_archives NORMALIZE ${CMAKE_SOURCE_DIR}/../shared/third_party)
endif()
set(QUORBIT_THIRD_PARTY_DIR "${_default_archives}" CACHE PATH
  "Folder of the third-party source archives (empty: fetch from upstream)")
if(DEFINED ENV{XDG_CACHE_HOME})
  set(_cache_home $ENV{XDG_CACHE_HOME})
else()
  set(_cache_home $ENV{HOME}/.cache)
endif()
set(QUORBIT_THIRD_PARTY_CACHE ${_cache_home}/quorbit-third-party CACHE PATH
  "Where built third-party libraries are kept between builds")

# Fetches NAME's sources (archive ARCHIVE in QUORBIT_THIRD_PARTY_DIR, else GIT_REPOSITORY at
# GIT_TAG with its submodules), applies EDITS, keeps them in the cache and returns that folder in
# <NAME>_SOURCE_DIR.
# Each edit is "<file in the sources>|<from>|<to>[|<from>|<to>...]". Every <from> must be found
# (or its <to>, from an earlier run): a release whose text moved fails loudly instead of
# building without the change.
function(quorbit_fetch_sources name)
  cmake_parse_arguments(ARG "" "ARCHIVE;GIT_REPOSITORY;GIT_TAG" "EDITS" ${ARGN})
  # The prepared sources are kept in the cache too: a later configure needs neither the archive
  # nor the network.
  string(SHA256 edits_hash "${ARG_EDITS}")
  string(SUBSTRING ${edits_hash} 0 12 edits_hash)
  set(kept ${QUORBIT_THIRD_PARTY_CACHE}/sources/${name}-${ARG_GIT_TAG}-${edits_hash})
  if(EXISTS ${kept}/.complete)
    set(${name}_SOURCE_DIR ${kept} PARENT_SCOPE)
    return()
  endif()
  if(QUORBIT_THIRD_PARTY_DIR AND EXISTS ${QUORBIT_THIRD_PARTY_DIR}/${ARG_ARCHIVE})
    FetchContent_Declare(${name} URL ${QUORBIT_THIRD_PARTY_DIR}/${ARG_ARCHIVE})
  else()
    FetchContent_Declare(${name} GIT_REPOSITORY ${ARG_GIT_REPOSITORY} GIT_TAG ${ARG_GIT_TAG}
      GIT_SHALLOW ON GIT_SUBMODULES_RECURSE ON)
  endif()
  FetchContent_GetProperties(${name})
  if(NOT ${name}_POPULATED)
    FetchContent_Populate(${name})
  endif()
  set(source ${${name}_SOURCE_DIR})
  foreach(edit ${ARG_EDITS})
    string(REPLACE "|" ";" parts "${edit}")
    list(POP_FRONT parts file)
    file(READ ${source}/${file} text)
    while(parts)
      list(POP_FRONT parts from to)
      string(FIND "${text}" "${from}" found)
      string(FIND "${text}" "${to}" done)
      if(found EQUAL -1 AND done EQUAL -1)
        message(FATAL_ERROR "${name}: ${file} no longer holds \"${from}\"")
      endif()
      string(REPLACE "${from}" "${to}" text "${text}")
    endwhile()
    file(WRITE ${source}/${file} "${text}")
  endforeach()
  file(REMOVE_RECURSE ${kept})
  file(COPY ${source}/ DESTINATION ${kept})
  file(TOUCH ${kept}/.complete)
  set(${name}_SOURCE_DIR ${kept} PARENT_SCOPE)
endfunction()

# Builds and installs NAME (fetched as quorbit_fetch_sources does) unless the cache already holds
# this very build; returns its install prefix in <NAME>_PREFIX. A library without a CMake build
# (libvpx) names CONFIGURE_ARGS instead of CMAKE_ARGS: its own configure script (after --prefix)
# and make run, with ENV (VAR=value...) set for both.
function(quorbit_third_party name version)
  cmake_parse_arguments(ARG "" "ARCHIVE;GIT_REPOSITORY;GIT_TAG" "EDITS;CMAKE_ARGS;CONFIGURE_ARGS;ENV" ${ARGN})
  # Everything that changes the built files names the folder.
  if(ARG_CONFIGURE_ARGS)
    set(key "${version};${CMAKE_SYSTEM_NAME};${CMAKE_C_COMPILER};${CMAKE_C_COMPILER_VERSION};${ARG_CONFIGURE_ARGS};${ARG_ENV}")
  else()
    set(key "${version};${CMAKE_SYSTEM_NAME};${CMAKE_C_COMPILER};${CMAKE_C_COMPILER_VERSION};${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${ARG_CMAKE_ARGS};${ARG_EDITS}")
  endif()
  string(SHA256 hash "${key}")
  string(SUBSTRING ${hash} 0 12 hash)
  set(prefix ${QUORBIT_THIRD_PARTY_CACHE}/${name}-${version}-${hash})
  set(${name}_PREFIX ${prefix} PARENT_SCOPE)
  if(EXISTS ${prefix}/.complete)
    return()
  endif()

  message(STATUS "Building ${name} ${version} into ${prefix} (once per toolchain)")
  quorbit_fetch_sources(${name} ARCHIVE ${ARG_ARCHIVE} GIT_REPOSITORY ${ARG_GIT_REPOSITORY}
    GIT_TAG ${ARG_GIT_TAG} EDITS ${ARG_EDITS})
  set(toolchain "")
  if(CMAKE_TOOLCHAIN_FILE)
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  endif()
  set(launcher "")
  if(CCACHE_PROGRAM)
    set(launcher -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE_PROGRAM} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
  endif()
  set(build ${CMAKE_BINARY_DIR}/_deps/${name}-build)
  file(REMOVE_RECURSE ${build} ${prefix})
  file(MAKE_DIRECTORY ${build})
  if(ARG_CONFIGURE_ARGS)
    set(configure "${${name}_SOURCE_DIR}/configure;--prefix=${prefix};${ARG_CONFIGURE_ARGS}")
    set(build_step "make;-j2")
    set(install "make;install")
  else()
    set(configure "${CMAKE_COMMAND};-S;${${name}_SOURCE_DIR};-B;${build};-G;${CMAKE_GENERATOR};${toolchain};${launcher};-DCMAKE_BUILD_TYPE=Release;-DCMAKE_INSTALL_PREFIX=${prefix};-DCMAKE_INSTALL_LIBDIR=lib;-DCMAKE_POSITION_INDEPENDENT_CODE=ON;-DBUILD_SHARED_LIBS=OFF;${ARG_CMAKE_ARGS}")
    set(build_step "${CMAKE_COMMAND};--build;${build};--parallel;2")
    set(install "${CMAKE_COMMAND};--install;${build}")
  endif()
  set(env "${CMAKE_COMMAND};-E;env;${ARG_ENV}")
  quorbit_build_steps("${name} ${version}" ${build} COMMAND ${env} ${configure} COMMAND ${env} ${build_step}
    COMMAND ${env} ${install})
  file(TOUCH ${prefix}/.complete)
endfunction()

# Runs the steps in `dir`, each given as COMMAND followed by its words; the first that fails
# stops the configure with its output.
function(quorbit_build_steps what dir)
  set(step "")
  foreach(word ${ARGN} COMMAND)
    if(NOT word STREQUAL "COMMAND")
      list(APPEND step ${word})
      continue()
    endif()
    if(step)
      execute_process(COMMAND ${step} WORKING_DIRECTORY ${dir} RESULT_VARIABLE result
        OUTPUT_VARIABLE output ERROR_VARIABLE output)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "Building ${what} failed at ${step}:\n${output}")
      endif()
    endif()
    set(step "")
  endforeach()
endfunction()

# VP8 for the screen as video: target quorbit::vpx. Debian's libvpx on Linux; built from its
# sources for the Windows cross-build (real-time VP8 only, nasm for its vector code).
function(quorbit_add_vpx)
  if(VCPKG_TOOLCHAIN)  # the MSVC release build: vcpkg's port
    find_package(unofficial-libvpx CONFIG REQUIRED)
    add_library(quorbit::vpx ALIAS unofficial::libvpx::libvpx)
    return()
  endif()
  if(NOT WIN32)
    pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
    add_library(quorbit::vpx ALIAS PkgConfig::VPX)
    return()
  endif()
  string(REGEX REPLACE "gcc(-posix)?$" "" cross ${CMAKE_C_COMPILER})
  get_filename_component(cross ${cross} NAME)
  quorbit_third_party(libvpx 1.15.2
    ARCHIVE libvpx-1.15.2.tar.gz
    GIT_REPOSITORY https://github.com/webmproject/libvpx.git GIT_TAG v1.15.2
    CONFIGURE_ARGS --target=x86_64-win64-gcc --disable-examples --disable-tools --disable-docs
      --disable-unit-tests --enable-vp8 --disable-vp9 --enable-realtime-only --enable-static --disable-shared
    ENV CROSS=${cross})
  add_library(quorbit::vpx STATIC IMPORTED GLOBAL)
  set_target_properties(quorbit::vpx PROPERTIES
    IMPORTED_LOCATION ${libvpx_PREFIX}/lib/libvpx.a
    INTERFACE_INCLUDE_DIRECTORIES ${libvpx_PREFIX}/include)
endfunction()

# The WebRTC data channel: target quorbit::datachannel. DTLS through the system's OpenSSL, or
# through Mbed TLS built here for Windows (the cross-build has no OpenSSL).
function(quorbit_add_datachannel)
  if(VCPKG_TOOLCHAIN)  # the MSVC release build: vcpkg's port of the same version (OpenSSL inside)
    find_package(LibDataChannel CONFIG REQUIRED)
    add_library(quorbit::datachannel ALIAS LibDataChannel::LibDataChannel)
    set(QUORBIT_DATACHANNEL_MEDIA ON PARENT_SCOPE)  # the manifest asks for its "srtp" feature: media tracks
    return()
  endif()
  set(tls_args "")
  set(tls_libs "")
  if(WIN32)
    quorbit_third_party(mbedtls 3.6.6
      ARCHIVE mbedtls-3.6.6.tar.gz
      GIT_REPOSITORY https://github.com/Mbed-TLS/mbedtls.git GIT_TAG v3.6.6
      # libdatachannel's DTLS negotiates SRTP profiles and calls Mbed TLS from several threads.
      EDITS "include/mbedtls/mbedtls_config.h|//#define MBEDTLS_SSL_DTLS_SRTP|#define MBEDTLS_SSL_DTLS_SRTP|//#define MBEDTLS_THREADING_PTHREAD|#define MBEDTLS_THREADING_PTHREAD|//#define MBEDTLS_THREADING_C|#define MBEDTLS_THREADING_C"
      CMAKE_ARGS -DENABLE_TESTING=OFF -DENABLE_PROGRAMS=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON
        -DUSE_SHARED_MBEDTLS_LIBRARY=OFF -DMBEDTLS_FATAL_WARNINGS=OFF)
    set(lib ${mbedtls_PREFIX}/lib)
    set(tls_args -DUSE_MBEDTLS=ON -DMbedTLS_INCLUDE_DIR=${mbedtls_PREFIX}/include
      -DMbedTLS_LIBRARY=${lib}/libmbedtls.a -DMbedX509_LIBRARY=${lib}/libmbedx509.a
      -DMbedCrypto_LIBRARY=${lib}/libmbedcrypto.a)
    # X.509 needs the crypto library, so it comes first.
    set(tls_libs ${lib}/libmbedtls.a ${lib}/libmbedx509.a ${lib}/libmbedcrypto.a ws2_32 iphlpapi bcrypt)
    # Media tracks encrypt with SRTP: libsrtp from its archive, with its own ciphers. Over Mbed TLS
    # libdatachannel negotiates AES-CM with HMAC-SHA1 only, which need no crypto library. Its
    # warnings (printf formats mingw reads differently) are not ours to fail on.
    quorbit_third_party(libsrtp 2.8.0-24b3bf8f
      ARCHIVE libsrtp-24b3bf8f.tar.gz
      GIT_REPOSITORY https://github.com/cisco/libsrtp.git GIT_TAG 24b3bf8f19b6f5ab4cd2bcceb4f4064efca86fd5
      CMAKE_ARGS -DLIBSRTP_TEST_APPS=OFF -DENABLE_WARNINGS_AS_ERRORS=OFF)
    set(srtp_libs ${libsrtp_PREFIX}/lib/libsrtp2.a)
    set(srtp_args -DSRTP2_INCLUDE_DIRS=${libsrtp_PREFIX}/include -DSRTP_LIBRARIES=${srtp_libs})
  else()
    find_package(OpenSSL)
    if(NOT OpenSSL_FOUND)
      message(FATAL_ERROR "The remote road needs OpenSSL's headers (Debian: libssl-dev); "
        "configure with -DQUORBIT_WITH_REMOTE=OFF for an agent without it")
    endif()
    set(tls_libs OpenSSL::SSL OpenSSL::Crypto)
    # Media tracks encrypt with SRTP: Debian's libsrtp2.
    pkg_check_modules(SRTP REQUIRED IMPORTED_TARGET libsrtp2)
    set(srtp_args "")
    set(srtp_libs PkgConfig::SRTP)
  endif()
  quorbit_third_party(libdatachannel 0.24.5
    ARCHIVE libdatachannel-0.24.5.tar.gz
    GIT_REPOSITORY https://github.com/paullouisageneau/libdatachannel.git GIT_TAG v0.24.5
    # Mbed TLS 3.6's X.509 library needs its crypto library after it on the link line.
    EDITS "cmake/Modules/FindMbedTLS.cmake|INTERFACE_LINK_LIBRARIES MbedTLS::MbedCrypto MbedTLS::MbedX509|INTERFACE_LINK_LIBRARIES MbedTLS::MbedX509 MbedTLS::MbedCrypto"
    CMAKE_ARGS -DNO_WEBSOCKET=ON -DNO_EXAMPLES=ON -DNO_TESTS=ON ${tls_args} -DNO_MEDIA=OFF
      -DUSE_SYSTEM_SRTP=ON ${srtp_args})
  set(lib ${libdatachannel_PREFIX}/lib)
  add_library(quorbit::datachannel STATIC IMPORTED GLOBAL)
  set_target_properties(quorbit::datachannel PROPERTIES
    IMPORTED_LOCATION ${lib}/libdatachannel.a
    INTERFACE_INCLUDE_DIRECTORIES ${libdatachannel_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS "RTC_STATIC;RTC_ENABLE_MEDIA=1;RTC_ENABLE_WEBSOCKET=0"
    INTERFACE_LINK_LIBRARIES "${lib}/libjuice.a;${lib}/libusrsctp.a;${srtp_libs};${tls_libs};Threads::Threads")
  set(QUORBIT_DATACHANNEL_MEDIA ON PARENT_SCOPE)
endfunction()

# The QR encoder built from its sources, for targets without a packaged one: target quorbit::qrcodegen.
function(quorbit_add_qrcodegen)
  quorbit_fetch_sources(qrcodegen ARCHIVE qrcodegen-1.8.0.tar.gz
    GIT_REPOSITORY https://github.com/nayuki/QR-Code-generator.git GIT_TAG v1.8.0)
  set(include ${CMAKE_BINARY_DIR}/_deps/qrcodegen-include)
  # Included as <qrcodegen.hpp>, as the packaged library and the vcpkg port put it.
  file(MAKE_DIRECTORY ${include})
  file(COPY ${qrcodegen_SOURCE_DIR}/cpp/qrcodegen.hpp DESTINATION ${include})
  add_library(quorbit_qrcodegen STATIC ${qrcodegen_SOURCE_DIR}/cpp/qrcodegen.cpp)
  target_include_directories(quorbit_qrcodegen SYSTEM PUBLIC ${include})
  add_library(quorbit::qrcodegen ALIAS quorbit_qrcodegen)
endfunction()

# libsodium: target quorbit::sodium. Debian's package on Linux; for the Windows cross-build its
# release archive, configured by its own autotools once per toolchain into the cache.
function(quorbit_add_sodium)
  if(VCPKG_TOOLCHAIN)
    find_package(unofficial-sodium CONFIG REQUIRED)
    add_library(quorbit::sodium ALIAS unofficial-sodium::sodium)
    return()
  endif()
  if(NOT WIN32)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
    add_library(quorbit::sodium ALIAS PkgConfig::SODIUM)
    return()
  endif()
  set(version 1.0.20)
  set(key "${version};${CMAKE_SYSTEM_NAME};${CMAKE_C_COMPILER};${CMAKE_C_COMPILER_VERSION}")
  string(SHA256 hash "${key}")
  string(SUBSTRING ${hash} 0 12 hash)
  set(prefix ${QUORBIT_THIRD_PARTY_CACHE}/libsodium-${version}-${hash})
  if(NOT EXISTS ${prefix}/.complete)
    message(STATUS "Building libsodium ${version} into ${prefix} (once per toolchain)")
    quorbit_fetch_sources(libsodium ARCHIVE libsodium-${version}.tar.gz
      GIT_REPOSITORY https://github.com/jedisct1/libsodium.git GIT_TAG ${version}-RELEASE)
    set(build ${CMAKE_BINARY_DIR}/_deps/libsodium-build)
    file(REMOVE_RECURSE ${build} ${prefix})
    file(COPY ${libsodium_SOURCE_DIR}/ DESTINATION ${build})
    # The archive is a plain tag: autogen makes its configure script (autoconf, automake, libtool).
    get_filename_component(compiler ${CMAKE_C_COMPILER} NAME)
    string(REGEX REPLACE "-gcc.*$" "" host ${compiler})  # x86_64-w64-mingw32-gcc-posix: x86_64-w64-mingw32
    quorbit_build_steps("libsodium ${version}" ${build}
      COMMAND ./autogen.sh -s
      COMMAND ./configure --host=${host} --disable-shared --enable-static --disable-dependency-tracking
        --prefix=${prefix} CC=${CMAKE_C_COMPILER}
      COMMAND make -j2
      COMMAND make install)
    file(TOUCH ${prefix}/.complete)
  endif()
  add_library(quorbit_sodium STATIC IMPORTED GLOBAL)
  set_target_properties(quorbit_sodium PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
  add_library(quorbit::sodium ALIAS quorbit_sodium)
endfunction()
