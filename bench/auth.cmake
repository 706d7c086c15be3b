# The credentials check of the protected pages; the tests' host holds the service.
hub_bench(auth_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/auth_bench.cpp
          ${CMAKE_SOURCE_DIR}/tests/http/HttpTestSupport.cpp LIBS dwserver_http)
