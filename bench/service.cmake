# The service benchmark is a script around wrk (bench/service/run.sh): `cmake --build <dir> --target
# bench-service` runs it against this build's kivo-service. ./kivo bench runs it on the release build.
add_custom_target(bench-service
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/service/run.sh $<TARGET_FILE:kivo-service>
  DEPENDS kivo-service
  USES_TERMINAL
  COMMENT "Service benchmark: GET /me against GET /health with wrk, and memory under parallel sign-ins")
