# The tests and test helpers that the Windows build leaves out (VcSubsystem.cmake,
# testing/CMakeLists.txt), each group with its reason. Every other test is built and run on
# both systems; a test file in posix/ is Linux's own by its place.
set(VC_LINUX_ONLY
  # Helpers: the fakes of the outside services on the development build's fixed ports
  # (fixed_port checks the port with POSIX calls), the Node.js download site built with
  # libarchive, the development service's token, the program run in the background and the
  # sign-in form's client (POSIX), the sync loop's stand-in service and the installed key.
  testing/fixed_port.cpp
  testing/fake_binance.cpp
  testing/fake_markets.cpp
  testing/fake_node_dist.cpp
  testing/dev_token.cpp
  testing/sync_background.cpp
  testing/signin_form_client.cpp
  testing/sync_fake_service.cpp
  testing/link_key.cpp
  testing/other_host.cpp
  # End-to-end: the real executable against the development service or the fakes.
  app/run_test.cpp
  app/start_test.cpp
  binance/binance_e2e_test.cpp
  download/get_e2e_test.cpp
  journal/journal_command_test.cpp
  metatrader/mt5_command_test.cpp
  metatrader/mt5_start_e2e_test.cpp
  metatrader/relay_e2e_test.cpp
  metatrader/relay_test.cpp
  metatrader/signin_form_e2e_test.cpp
  metatrader/signin_form_render_test.cpp
  service/end_to_end_test.cpp
  store/signin_e2e_test.cpp
  sync/sync_e2e_test.cpp
  # In-process tests against the development service (devservice/, a Linux test server).
  journal/journal_step_test.cpp
  service/login_test.cpp
  service/uploads_test.cpp
  # In-process tests against the fakes of the outside services, or another host.
  binance/account_test.cpp
  binance/binance_step_test.cpp
  binance/client_test.cpp
  download/binance_bars_test.cpp
  download/fetch_test.cpp
  download/get_test.cpp
  download/oanda_bars_test.cpp
  download/twelvedata_bars_test.cpp
  engine/unpack_test.cpp
  service/request_test.cpp
  # POSIX calls of their own or of testing/sync_test_env.h (modes, links, the sign-in form's
  # client).
  metatrader/signin_form_test.cpp
  metatrader/terminals_test.cpp
  sync/candidates_test.cpp
  sync/folder_settings_test.cpp
  sync/forever_test.cpp
  sync/loop_test.cpp
  sync/sent_state_test.cpp
  sync/watched_pass_test.cpp
)
foreach(file ${VC_LINUX_ONLY})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${file})
    message(FATAL_ERROR "cmake/VcLinuxOnly.cmake names ${file}, which is not there")
  endif()
endforeach()
