// How deeply an XML text nests its elements, found without recursion, so that a text can be
// refused before a recursive XML reader exhausts the stack on it.
#pragma once

#include <string_view>

// The 1-based line of the first element nested deeper than `limit` levels (the document's root
// element is level 1), or 0 when none is. Elements are told apart from comments, CDATA
// sections, declarations and processing instructions, and attribute values are skipped, as
// the XML readers underneath the URDF reader see them; a text they would refuse may give any
// answer.
int XmlLineNestedDeeperThan(std::string_view text, int limit);

// The XML readers under the URDF and xacro readers recurse once per level of nesting: deeper
// texts are refused before they read them. Robot descriptions nest a handful of levels.
constexpr int cMaxXmlNesting = 256;
