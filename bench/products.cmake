# The product list benchmark is a script (bench/products/run.sh): `cmake --build <dir> --target
# bench-products` runs it against this build's kivo-service. ./kivo bench runs it on the release build.
add_custom_target(bench-products
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/products/run.sh $<TARGET_FILE:kivo-service>
  DEPENDS kivo-service
  USES_TERMINAL
  COMMENT "Product list benchmark: GET /products with 20,000 products")
