#pragma once
// The XML layer: documents with XPath selection, and the settings writer.
#include "common/xml/XmlDocument.h"
#include "common/xml/XmlNode.h"
#include "common/xml/XmlNodeList.h"
#include "common/xml/XmlText.h"
#include "common/xml/XmlWriter.h"
