# The Windows archive: kestra-<version>-win64.zip with kestra-agent.exe,
# English.txt beside it and the tools in bin\, the simulator's scenarios, and
# README-Windows.txt at the top.
install(TARGETS kestra-agent RUNTIME DESTINATION bin)
install(FILES data/English.txt DESTINATION bin)
install(FILES data/README-Windows.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kestra)
set(CPACK_PACKAGE_VENDOR "kestra")
set(CPACK_PACKAGE_FILE_NAME kestra-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
