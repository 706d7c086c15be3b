#pragma once
// The JSON document model of the hub: include this one header.
#include "common/json/json_exception.h"
#include "common/json/json_node.h"
#include "common/json/json_reader.h"
#include "common/json/json_writer.h"
