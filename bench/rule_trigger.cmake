# The device trigger and device action over the real network; the tests' scripted
# command layer stands in for the modem.
hub_bench(rule_trigger_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rule_trigger_bench.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/ScriptedCommandLayer.cpp LIBS dwserver_services dwserver_rules)
