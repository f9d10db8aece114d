#pragma once

#include "NodeException.h"

namespace Serialization {

// A node was read as a type it does not hold.
class ConvertNodeException : public NodeException
{
public:
    using NodeException::NodeException;
};

} // namespace Serialization
