#pragma once

namespace Zevra {

// The base of the results handed to device-event listeners.
class DataObject {
public:
    virtual ~DataObject() = default;
};

}
