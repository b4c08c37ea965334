# cmake -DOPENSSL=<openssl> -DTLS=<folder> -DCONFIG=<folder> -P make_server.cmake: the demo
# FTPS server's certificate and key in TLS, and in CONFIG the client side of the demo: a
# netrc with the demo login (a password drawn here, never kept in the sources) and
# transfer.conf naming the certificate as the one to trust.
file(MAKE_DIRECTORY "${TLS}" "${CONFIG}")
execute_process(
  COMMAND "${OPENSSL}" req -x509 -newkey rsa:2048 -nodes -keyout "${TLS}/key.pem" -out "${TLS}/cert.pem"
          -days 3650 -subj /CN=127.0.0.1 -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "openssl could not make the demo certificate: ${err}")
endif()
file(CHMOD "${TLS}/key.pem" PERMISSIONS OWNER_READ OWNER_WRITE)
execute_process(COMMAND "${OPENSSL}" rand -hex 16 OUTPUT_VARIABLE password
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR password STREQUAL "")
  message(FATAL_ERROR "openssl could not draw the demo password")
endif()
file(WRITE "${CONFIG}/netrc" "machine 127.0.0.1\n  login demo\n  password ${password}\n")
file(CHMOD "${CONFIG}/netrc" PERMISSIONS OWNER_READ OWNER_WRITE)
# Relative to CONFIG, so that a copied build trusts its own certificate.
file(RELATIVE_PATH cafile "${CONFIG}" "${TLS}/cert.pem")
file(WRITE "${CONFIG}/transfer.conf" "# The demo server's own certificate (scripts/demo-server).\ncafile=${cafile}\n")
