hub_bench(alarm_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alarm_bench.cpp LIBS dwserver_rules)
