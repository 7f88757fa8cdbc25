# Authenticode signing of the Windows programs with a test certificate that
# the build makes for itself (openssl), the way the release build signs with
# the real one (osslsigncode).
#
#   velmora_sign(TARGET)   signs the program after each link

set(VELMORA_SIGNING_DIR ${PROJECT_BINARY_DIR}/signing)
set(VELMORA_SIGNING_CERT ${VELMORA_SIGNING_DIR}/test-cert.pem)
set(VELMORA_SIGNING_KEY ${VELMORA_SIGNING_DIR}/test-key.pem)

find_program(VELMORA_OPENSSL openssl REQUIRED)
find_program(VELMORA_OSSLSIGNCODE osslsigncode REQUIRED)

add_custom_command(
  OUTPUT ${VELMORA_SIGNING_CERT} ${VELMORA_SIGNING_KEY}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMORA_SIGNING_DIR}
  COMMAND ${VELMORA_OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256
          -subj "/CN=Velmora Test Code Signing" -addext "extendedKeyUsage=codeSigning"
          -keyout ${VELMORA_SIGNING_KEY} -out ${VELMORA_SIGNING_CERT}
  COMMENT "Making the test code-signing certificate"
  VERBATIM)
add_custom_target(velmora_signing_cert DEPENDS ${VELMORA_SIGNING_CERT} ${VELMORA_SIGNING_KEY})

function(velmora_sign target)
  add_dependencies(${target} velmora_signing_cert)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${VELMORA_OSSLSIGNCODE} sign -certs ${VELMORA_SIGNING_CERT} -key ${VELMORA_SIGNING_KEY}
            -h sha256 -n "Velmora" -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
    COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
    COMMAND chmod 0755 $<TARGET_FILE:${target}>
    COMMENT "Signing $<TARGET_FILE_NAME:${target}> with the test certificate"
    VERBATIM)
endfunction()
