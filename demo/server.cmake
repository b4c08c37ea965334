# The demo exchange server (scripts/demo-server): its certificate in demo-tls/, the client
# side (netrc, transfer.conf) in demo-config/, and the folder it serves, demo-server/, with the
# exchange folder and the update folders of both institution kinds.
find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(demo_tls_dir ${CMAKE_BINARY_DIR}/demo-tls)
set(demo_config_dir ${CMAKE_BINARY_DIR}/demo-config)
set(demo_served_dir ${CMAKE_BINARY_DIR}/demo-server)
add_custom_command(
  OUTPUT ${demo_tls_dir}/cert.pem ${demo_tls_dir}/key.pem ${demo_config_dir}/netrc ${demo_config_dir}/transfer.conf
  COMMAND ${CMAKE_COMMAND} -DOPENSSL=${OPENSSL_PROGRAM} -DTLS=${demo_tls_dir} -DCONFIG=${demo_config_dir}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/make_server.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_server.cmake
  COMMENT "Making the demo exchange server's certificate and login"
  VERBATIM)
add_custom_target(demo_server ALL
  DEPENDS ${demo_tls_dir}/cert.pem ${demo_config_dir}/netrc ${demo_config_dir}/transfer.conf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${demo_served_dir}/BU_RECIV/OBN_AVT ${demo_served_dir}/BU_RECIV/OBN_KAZ)
if(TARGET tamrel_win)
  add_dependencies(tamrel_win demo_server)
endif()

# The state-owned root's program folder gets the transfer programs beside its tamrel_win.
if(TARGET demo_state_program)
  foreach(program Halvit Morvit Pulvar Sevlan)
    add_custom_command(
      OUTPUT ${demo_state_program_dir}/${program}
      COMMAND ${CMAKE_COMMAND} -DFROM=$<TARGET_FILE:${program}> -DTO=${demo_state_program_dir}/${program}
              -P ${CMAKE_CURRENT_SOURCE_DIR}/link_program.cmake
      DEPENDS ${program} ${CMAKE_CURRENT_SOURCE_DIR}/link_program.cmake
      VERBATIM)
    list(APPEND demo_state_transfer ${demo_state_program_dir}/${program})
  endforeach()
  add_custom_target(demo_state_transfer ALL DEPENDS ${demo_state_transfer})
endif()

# The signed demo update O0000001.ZIP (from demo/update/O0000001) with its manifest and
# signature, in the update folders of both institution kinds.
if(TARGET sign_update)
  file(GLOB_RECURSE demo_update_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/update/*)
  get_property(update_secret_key GLOBAL PROPERTY TAMREL_UPDATE_SECRET_KEY)
  set(demo_update_outputs)
  foreach(kind OBN_AVT OBN_KAZ)
    set(out ${demo_served_dir}/BU_RECIV/${kind}/O0000001.ZIP)
    add_custom_command(
      OUTPUT ${out} ${demo_served_dir}/BU_RECIV/${kind}/O0000001.manifest ${demo_served_dir}/BU_RECIV/${kind}/O0000001.sig
      COMMAND sign_update pack ${update_secret_key} ${CMAKE_CURRENT_SOURCE_DIR}/update/O0000001 ${out}
      DEPENDS sign_update update_key ${demo_update_sources}
      COMMENT "Signing the demo update for ${kind}"
      VERBATIM)
    list(APPEND demo_update_outputs ${out})
  endforeach()
  add_custom_target(demo_update ALL DEPENDS ${demo_update_outputs})
  if(TARGET tamrel_win)
    add_dependencies(tamrel_win demo_update)
  endif()
endif()

# The report archive of institution 1 (INN ...1012343, kind 1: "A1012343.zip") in the exchange
# folder, ready for the consolidating body's "Прием отчетов из интернета". Receiving takes it
# off the server; the next build puts it back.
if(TARGET archivetool)
  set(demo_report_archive ${demo_served_dir}/BU_RECIV/A1012343.zip)
  add_custom_command(
    OUTPUT ${demo_report_archive}
    COMMAND ${CMAKE_COMMAND} -DSOURCES=${CMAKE_CURRENT_SOURCE_DIR} -DROOT=${demo_root_dir}
            -DWORK=${CMAKE_BINARY_DIR}/demo-report-archive -DOUT=${demo_report_archive}
            -DPACK=$<TARGET_FILE:archivetool> -P ${CMAKE_CURRENT_SOURCE_DIR}/make_report_archive.cmake
    DEPENDS ${demo_stamp} archivetool ${CMAKE_CURRENT_SOURCE_DIR}/make_report_archive.cmake
    COMMENT "Packing the demo report archive of institution 1"
    VERBATIM)
  add_custom_target(demo_report_archive ALL DEPENDS ${demo_report_archive})
  add_dependencies(demo_report_archive demo_server)
  if(TARGET tamrel_win)
    add_dependencies(tamrel_win demo_report_archive)
  endif()
endif()
