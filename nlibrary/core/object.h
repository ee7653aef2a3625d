// NObject: the root of the library's polymorphic classes; its one virtual
// operation is the deleting destructor, so any object can be owned and
// deleted through an NObject pointer.
#pragma once

class NObject {
public:
    NObject() = default;
    NObject(const NObject&) = default;
    NObject& operator=(const NObject&) = default;
    virtual ~NObject() = default;
};
