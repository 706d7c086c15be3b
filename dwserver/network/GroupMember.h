#pragma once
// One member of a group as a client describes it.
#include <vector>

class json_array_node;

namespace Zevra {

struct GroupMember {
    int address = 0;
    bool controller = false;  // the member also controls the group
    int data1 = 255;          // the member's answer to the group
    int data2 = 0;
    int data3 = 0;
    int cdata1 = 1;           // the member's own controller records
    int cdata2 = 0;
    int cdata3 = 0;           // also the member's own group number, 1 when 0

    int OwnGroup() const { return cdata3 != 0 ? cdata3 : 1; }

    // Every element of the array, in order. A device that is no address raises the
    // address error; an element of the wrong shape ArgumentException for "members".
    static void Parse(const json_array_node& array, std::vector<GroupMember>& members);
};

}
