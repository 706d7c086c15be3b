hub_bench(rules_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rules_bench.cpp LIBS dwserver_rules)
