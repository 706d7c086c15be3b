# The tests' scripted command layer stands in for the modem.
hub_bench(network_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/network_bench.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/ScriptedCommandLayer.cpp LIBS dwserver_network)
